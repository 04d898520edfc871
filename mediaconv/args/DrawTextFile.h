#pragma once
// The text file a text watermark is drawn from (drawtext's textfile): pure bytes, so that the
// editor's export and the command-line tool write the same file.

#include <string>

namespace mc {

/// The bytes of the text file for `text` (UTF-8): the byte-order mark EF BB BF, then each line
/// followed by CR LF ("\r\n", "\r" and "\n" all end a line; a final line end adds no empty
/// line). drawtext reads "\" as an escape and expands "%{...}": both are written escaped, so
/// the video shows the text as typed. An empty text gives the mark alone.
std::string DrawTextFileBytes(const std::string& text);

} // namespace mc
