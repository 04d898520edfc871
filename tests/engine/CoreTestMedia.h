#pragma once
// Helpers of the engine tests: a temporary folder that removes itself, and clips made by the
// ffmpeg program.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mc::engine::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mcengine-XXXXXX").string();
        if (char* p = mkdtemp(tmpl.data()))
            m_path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Runs the ffmpeg program with `args` (already quoted as the shell needs); true on success.
inline bool runFfmpeg(const std::string& args) {
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    return std::system(cmd.c_str()) == 0;
}

inline std::string shellQuoted(const std::string& s) {
    return "'" + s + "'";
}

/// Copies the first `bytes` bytes of `from` into `to`.
inline bool copyPrefix(const std::string& from, const std::string& to, std::streamsize bytes) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string buf(static_cast<size_t>(bytes), '\0');
    in.read(buf.data(), bytes);
    out.write(buf.data(), in.gcount());
    return in.gcount() > 0 && bool(out);
}

} // namespace mc::engine::test
