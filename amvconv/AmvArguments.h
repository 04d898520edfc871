#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace amv {

// The path of the AMV file made from sourcePath: the whole source path with ".amv" appended
// (the source's own extension stays), so the new file lands next to its source.
QString amvOutputPath(const QString& sourcePath);

// The argument list of one conversion by the ffmpeg program: sourcePath converted to
// amvOutputPath(sourcePath) at the screen size sizeText (such as "176x144"), 10 frames per
// second, mono 22050 Hz audio, overwriting an existing output file.
// Each path is one element of the list and is never parsed by a shell, so any file name is
// safe. sourcePath should be absolute: a relative name starting with '-' would read as an option.
// An AMV file needs a sound track: with addSilentAudio (for a source without audio) a silent
// mono 22050 Hz input is added after the source, and -shortest ends the output with the
// source's video. Without it the list is the plain AMV line.
QStringList amvArguments(const QString& sourcePath, const QString& sizeText,
                         bool addSilentAudio = false);

// The address of the web panel's page: the scheme and host of siteSetting with the fixed path
// and query "/inad/?amv". An empty or invalid siteSetting gives an empty address (no request).
QUrl amvWebPageUrl(const QString& siteSetting);

} // namespace amv
