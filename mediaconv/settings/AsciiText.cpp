/*
 * Both helpers return a new string and leave the caller's text unchanged.
 */
#include "AsciiText.h"

namespace mc {

std::string TrimBlanks(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    // Blank or empty text ends here, so the length below cannot involve npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace mc
