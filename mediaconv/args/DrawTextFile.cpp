/*
 * Turns watermark text into file bytes: a UTF-8 byte order mark, then lines ended by CR LF, with
 * backslash and percent escaped by a backslash.
 */
#include "DrawTextFile.h"

namespace mc {

std::string DrawTextFileBytes(const std::string& text) {
    std::string out = "\xEF\xBB\xBF";
    std::string line;
    bool open = false; // a line has begun and not been ended
    auto endLine = [&] {
        out += line;
        out += "\r\n";
        line.clear();
        open = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            endLine();
            continue;
        }
        open = true;
        if (c == '\\')
            line += "\\\\";
        else if (c == '%')
            line += "\\%";
        else
            line += c;
    }
    // Ends a last line that had no break, so "a" and "a\n" give the same bytes.
    if (open)
        endLine();
    return out;
}

} // namespace mc
