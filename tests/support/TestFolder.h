#pragma once
// Temporary folders and whole-file reads and writes for tests.

#include <filesystem>
#include <string>

namespace mc::test {

/// A fresh folder under the system's temporary folder, removed with everything in it when the
/// object goes. path() is empty when the folder could not be made.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// The path of `name` inside the folder.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// The bytes of the file at `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

/// Replaces the file at `path` with `bytes`; true on success.
bool writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace mc::test
