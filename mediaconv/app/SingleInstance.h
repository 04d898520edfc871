#pragma once
// One mediaconv per user and data folder: the first one listens on a local socket of the user's
// own; a second start hands the files it was given to it (a file manager's "Open with", the
// command line) and ends, instead of opening a second window over the same list.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace mc::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// The socket name for the program whose data folder is `dataFolder`: in the user's runtime
    /// folder, so that other users never meet it.
    static QString SocketNameFor(const QString& dataFolder);

    /// Hands `files` (absolute paths; may be empty, which only brings the window forward) to
    /// the program listening on `socketName`. True when it took them; false when none listens
    /// or it did not answer within `timeoutMs`.
    static bool HandOver(const QString& socketName, const QStringList& files, int timeoutMs = 3000);

    explicit SingleInstance(QObject* parent = nullptr);
    /// Listens on `socketName`, accessible to this user only. A socket that nobody answers on
    /// (left by a program that crashed) is replaced. False when it cannot listen.
    bool Listen(const QString& socketName);

signals:
    /// A second start handed these files over (on the user-interface thread).
    void FilesHandedOver(const QStringList& files);

private:
    void takeConnection();
    QLocalServer* m_server = nullptr;
};

} // namespace mc::app
