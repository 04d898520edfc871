/*
 * Builds the hidden name beside a target and recognises such names by building two samples and
 * comparing, so both directions follow the same format rules.
 */
#include "OutputTempName.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace mc::engine {

std::string OutputTempName(const std::string& target, unsigned number) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t dot = name.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 ? name.substr(dot) : "";
    // The cap keeps the subtraction for room from wrapping below zero; a longer suffix stays in
    // the stem and may be cut.
    if (ext.size() > 64)
        ext.clear();
    std::string stem = name.substr(0, name.size() - ext.size());
    char part[16];
    snprintf(part, sizeof part, ".part%04u", number % 10000);
    // Counted in bytes: with NAME_MAX 255 and ".mp4", 255 - 1 - 9 - 4 leaves 241 for the stem.
    const size_t room = NAME_MAX - 1 - strlen(part) - ext.size();
    if (stem.size() > room) {
        size_t cut = room;
        // stem[cut] is the first byte dropped; while it is a UTF-8 continuation byte, the cut
        // would split a character.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return dir + "." + stem + part + ext;
}

bool IsTemporaryNameOf(const std::string& path, const std::string& target) {
    // Every temporary name of `target` is OutputTempName(target, n) for some n below 10000:
    // the same text but for the four digits.
    const std::string pattern = OutputTempName(target, 0);
    // 0000 and 1111 differ in all four digits, so differing positions mark exactly where a digit
    // may vary.
    const std::string other = OutputTempName(target, 1111);
    if (path.size() != pattern.size())
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const bool isDigit = pattern[i] != other[i];
        if (isDigit ? (path[i] < '0' || path[i] > '9') : path[i] != pattern[i])
            return false;
    }
    return true;
}

} // namespace mc::engine
