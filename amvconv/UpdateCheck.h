#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

namespace amv {

// The silent update check: fetches a short version text (such as "17.1") from an address and
// tells whether it names a newer version than the running one. It downloads and installs
// nothing, and shows nothing itself. An empty address makes no request at all.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheck(QString currentVersion, QObject* parent = nullptr);

    // Starts the check of the version text at address; returns false (and does nothing) when
    // the address is empty or not an http or https address.
    bool start(const QUrl& address);

    // Whether the version text names a newer version than currentVersion: the first word of
    // the first line is compared as dotted numbers ("17.10" is newer than "17.9").
    static bool isNewer(const QString& versionText, const QString& currentVersion);

signals:
    // The published version is newer than the running one.
    void newerVersionAvailable(const QString& version);
    // The check has ended, whatever its result.
    void done();

private:
    QString m_currentVersion;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace amv
