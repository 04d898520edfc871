#pragma once
// The shared test helpers in the forms tests written with Qt hold their data in: QString paths,
// QStringList arguments, QByteArray contents (Qt Core only).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace mc::test {

/// `list` as UTF-8 strings, in order.
std::vector<std::string> toStdStrings(const QStringList& list);

/// runFfmpeg() with Qt's types: the ffmpeg program with `args` as they are, in `folder` (empty:
/// the test's own), without a shell. True when it succeeded; `errors` (when given) receives its
/// messages.
bool runFfmpeg(const QStringList& args, QString* errors = nullptr, const QString& folder = {});

/// The bytes of the file at `path`; empty when it cannot be read.
QByteArray readFile(const QString& path);

/// Replaces the file at `path` with `bytes`; true on success.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace mc::test
