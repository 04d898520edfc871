/*
 * Splits mount table text at blanks and then decodes the octal escapes in each field, by the same
 * path whether the text comes from a string or a file.
 */
#include "MountTableText.h"

#include <fstream>
#include <sstream>

namespace mc {

namespace {

// Undoes the octal escapes ("\040" for a blank) that the kernel writes in mount table fields.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string oct = field.substr(i + 1, 3);
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                const int value = std::stoi(oct, nullptr, 8);
                // Three octal digits reach 511, so "\400" (256) does not fit a byte and stays as
                // written; "\040" gives 32, a blank.
                if (value < 256) {
                    out += static_cast<char>(value);
                    // Skips the three digits; the loop's own step passes the backslash.
                    i += 3;
                    continue;
                }
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

std::vector<MountEntry> ParseMountsText(const std::string& text) {
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type))
            continue;
        // Decoded after the split, or the blank in "/media/My\040Disc" would cut the mount point
        // in two.
        out.push_back(
            {unescapeMountField(device), unescapeMountField(point), unescapeMountField(type)});
    }
    return out;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
    // /proc files report size 0: read until the end instead of by size.
    std::ifstream in(path);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountsText(text.str());
}

bool IsOpticalDiscFileSystem(const std::string& fsType) {
    return fsType == "iso9660" || fsType == "udf";
}

} // namespace mc
