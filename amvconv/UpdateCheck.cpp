/*
 * Fetches a version text over http or https and emits newerVersionAvailable when it names a higher
 * version than the running one. start() sends the request and returns; the reply handler reads at
 * most 1024 bytes, lets isNewer judge them and then emits done, also after a network error or
 * timeout.
 */
#include "UpdateCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

namespace amv {

namespace {

// A version text is a line or two; anything longer is not one.
constexpr qint64 kMaxVersionText = 1024;

QString firstWord(const QString& text) {
    // Trimming also removes a carriage return left before the newline.
    const QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.section(QLatin1Char(' '), 0, 0);
}

} // namespace

UpdateCheck::UpdateCheck(QString currentVersion, QObject* parent)
    : QObject(parent), m_currentVersion(std::move(currentVersion)) {}

bool UpdateCheck::isNewer(const QString& versionText, const QString& currentVersion) {
    qsizetype suffix = 0;
    const QString word = firstWord(versionText);
    const QVersionNumber published = QVersionNumber::fromString(word, &suffix);
    // The whole word must be numeric: for "17.1b" parsing stops at index 4 of 5, so it is not
    // taken as newer.
    if (published.isNull() || suffix != word.size())
        return false;
    return published > QVersionNumber::fromString(currentVersion);
}

bool UpdateCheck::start(const QUrl& address) {
    if (address.isEmpty() || !address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return false;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) {
            const QString text = QString::fromUtf8(reply->read(kMaxVersionText));
            if (isNewer(text, m_currentVersion))
                emit newerVersionAvailable(firstWord(text));
        }
        emit done();
    });
    return true;
}

} // namespace amv
