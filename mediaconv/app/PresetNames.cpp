#include "PresetNames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mc::app {

bool ReadPresetNames(const QString& path, PresetNames& out, QString& error) {
    out = PresetNames{};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &perr);
    if (perr.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1: %2 (offset %3)").arg(path, perr.errorString()).arg(perr.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    const QString defaultKey = root.value(QStringLiteral("defaultkey")).toString();
    const QJsonArray list = root.value(QStringLiteral("list")).toArray();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        const QString key = o.value(QStringLiteral("key")).toString();
        out.Keys.append(key);
        out.Names.append(o.value(QStringLiteral("tempname")).toString());
        if (key == defaultKey)
            out.Selected = static_cast<int>(out.Keys.size()) - 1;
    }
    return true;
}

} // namespace mc::app
