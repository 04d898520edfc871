/*
 * Points each watermark item at a file that exists during this run: pictures go back to their
 * source file, texts are written into a temporary folder. The object owns that folder, so it must
 * outlive the use of the items.
 */
#include "RunWatermarks.h"

#include "DrawTextFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace mc::cli {

namespace fs = std::filesystem;

// m_folder is set only after the folder was made, so without text items nothing is removed. The
// error_code form keeps a failed removal from throwing.
RunWatermarks::~RunWatermarks() {
    if (!m_folder.empty()) {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
}

bool RunWatermarks::Prepare(std::vector<WatermarkItem>& items, std::string& error) {
    for (WatermarkItem& item : items) {
        if (item.ImageShow) {
            if (item.SourcePath.empty() || item.ImagePath == item.SourcePath)
                continue;
            std::error_code ec;
            if (!fs::is_regular_file(item.SourcePath, ec)) {
                error = "the watermark picture " + item.SourcePath + " cannot be read";
                return false;
            }
            item.ImagePath = item.SourcePath;
            item.ScaleInGraph = true;
            continue;
        }
        if (m_folder.empty()) {
            std::error_code ec;
            // mkdtemp replaces the X's in place, so `pattern` then holds the real folder name.
            std::string pattern = (fs::temp_directory_path(ec) / "mediaconv-cli-XXXXXX").string();
            if (ec || !mkdtemp(pattern.data())) {
                error = "cannot make a folder for the watermark texts";
                return false;
            }
            m_folder = pattern;
        }
        // Keys are 32 hexadecimal digits (the preset store refuses others): a plain file name.
        const std::string path = (fs::path(m_folder) / (item.Key + ".txt")).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string bytes = DrawTextFileBytes(item.Text);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closing flushes, so the test below also catches late write errors such as a full disk.
        out.close();
        if (!out) {
            error = "cannot write the watermark text file " + path;
            return false;
        }
        item.ImagePath = path;
    }
    return true;
}

} // namespace mc::cli
