#include "AmvArguments.h"

namespace amv {

QString amvOutputPath(const QString& sourcePath) {
    return sourcePath + QStringLiteral(".amv");
}

QStringList amvArguments(const QString& sourcePath, const QString& sizeText, bool addSilentAudio) {
    QStringList inputs = {QStringLiteral("-i"), sourcePath};
    if (addSilentAudio)
        inputs << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
               << QStringLiteral("anullsrc=channel_layout=mono:sample_rate=22050")
               << QStringLiteral("-shortest");
    // The AMV muxer takes exactly one audio frame per video frame: 22050 Hz / 10 frames per
    // second = 2205 samples. Without -block_size the audio encoder uses 1024-sample frames and
    // the muxer refuses every file.
    return inputs +
           QStringList{
               QStringLiteral("-y"),          QStringLiteral("-vcodec"), QStringLiteral("amv"),
               QStringLiteral("-qmin"),       QStringLiteral("3"),       QStringLiteral("-qmax"),
               QStringLiteral("3"),           QStringLiteral("-s"),      sizeText,
               QStringLiteral("-r"),          QStringLiteral("10"),      QStringLiteral("-ac"),
               QStringLiteral("1"),           QStringLiteral("-ar"),     QStringLiteral("22050"),
               QStringLiteral("-block_size"), QStringLiteral("2205"),    amvOutputPath(sourcePath)};
}

QUrl amvWebPageUrl(const QString& siteSetting) {
    const QUrl site(siteSetting.trimmed(), QUrl::StrictMode);
    if (siteSetting.trimmed().isEmpty() || !site.isValid() || site.host().isEmpty())
        return {};
    return site.resolved(QUrl(QStringLiteral("/inad/?amv")));
}

} // namespace amv
