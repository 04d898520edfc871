#pragma once
// Small text helpers of the settings and the argument builder. They change ASCII only: any other
// byte, including every byte of a multi-byte UTF-8 character, is kept as it is.

#include <string>

namespace mc {

/// `text` without leading and trailing blanks (space, tab, carriage return, line feed).
std::string TrimBlanks(const std::string& text);

/// `text` with the letters A to Z made lower case.
std::string LowerAscii(std::string text);

} // namespace mc
