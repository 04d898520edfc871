/*
 * Makes a uniquely named scratch folder, deletes it together with its owner, and reads and writes
 * whole files as raw bytes.
 */
#include "TestFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mc::test {

TempFolder::TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mctest-XXXXXX").string();
    if (char* p = mkdtemp(tmpl.data()))
        m_path = p;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing before the check lets a failed final flush turn the result false.
    out.close();
    return bool(out);
}

} // namespace mc::test
