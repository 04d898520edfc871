/*
 * Converts between Qt's types and the standard ones, so that Qt tests can use the shared helpers,
 * and reads and writes whole files through QFile.
 */
#include "QtTestSupport.h"

#include "TestMedia.h"

#include <QFile>

namespace mc::test {

std::vector<std::string> toStdStrings(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(size_t(list.size()));
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

bool runFfmpeg(const QStringList& args, QString* errors, const QString& folder) {
    std::string messages;
    // The vector argument selects the standard-string overload; passing `args` itself would call
    // this function again.
    const bool ok = runFfmpeg(toStdStrings(args), &messages, folder.toStdString());
    if (errors)
        *errors = QString::fromStdString(messages);
    return ok;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace mc::test
