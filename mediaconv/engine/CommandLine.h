#pragma once
// The ffmpeg command line that does what one encoder task does, for a user who wants to
// reproduce or adjust a conversion by hand.

#include "TaskRecords.h"

#include <string>
#include <vector>

namespace mc::engine {

/// Quotes `arg` for a POSIX shell: unchanged when it holds only characters no shell treats
/// specially, else in single quotes (a single quote inside becomes '\'').
std::string ShellQuote(const std::string& arg);

/// The arguments of the ffmpeg program for one task: the input option text split into
/// arguments, "-i", the source, the output option text split into arguments, "-map_metadata 0"
/// (so that the file's tags, its recording date too, are kept as this converter keeps them),
/// the output file. A picture subtitle track drawn onto the video (BurnSubtitleTrack) becomes a
/// complex graph that overlays it and then applies the -vf chain, mapped instead of the video
/// (with "-map 0:a?" when the options map nothing: all audio tracks rather than the default
/// one).
/// The option texts are split as the encoder splits them (SplitOptionText); a relative file
/// name gets "./" in front so that the program cannot take it for an option or a protocol.
/// Frame hooks have no command-line counterpart and are left out.
std::vector<std::string> FfmpegArguments(const TInputOptions& input, const TOutputOptions& output);

/// "ffmpeg" and FfmpegArguments, each quoted with ShellQuote, separated by blanks.
std::string FfmpegCommandLine(const TInputOptions& input, const TOutputOptions& output);

} // namespace mc::engine
