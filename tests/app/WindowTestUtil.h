#pragma once
// Helpers of the window tests: a window over given components with its modal boxes, file
// dialog and shell calls captured, and a synthetic drop on the job list.

#include "TfrmConverter.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace mc::app::test {

struct ShownMessage {
    QMessageBox::Icon icon;
    QString caption, text;
};

struct WindowHarness {
    std::unique_ptr<TfrmConverter> w;
    QList<ShownMessage> messages;
    QList<QUrl> opened;
    QStringList picks;
    int pickCalls = 0;
    QStringList questions;        // yes/no questions asked
    bool answer = true;           // the answer to them
    QStringList notices;          // desktop notifications: summary, line break, body
    bool launcherMissing = false; // the desktop has no program to open things with

    void make(Components c) {
        w = std::make_unique<TfrmConverter>(std::move(c));
        w->ShowMessage = [this](QMessageBox::Icon i, const QString& cap, const QString& t) {
            messages.append({i, cap, t});
        };
        w->PickFiles = [this]() {
            ++pickCalls;
            return picks;
        };
        w->OpenWithShell = [this](const QUrl& u) {
            opened.append(u);
            return !launcherMissing;
        };
        w->HasPlayerFor = [](const QString&) { return true; }; // the desktop has a player
        w->AskYesNo = [this](const QString&, const QString& text) {
            questions.append(text);
            return answer;
        };
        w->NotifyDesktop = [this](const QString& summary, const QString& body) {
            notices.append(summary + "\n" + body);
            return true;
        };
    }

    QString cell(int row, int col) const {
        const QTableWidgetItem* it = w->lvFiles->item(row, col);
        return it ? it->text() : QString();
    }
    QStringList logLines() const { return w->mmoLog->toPlainText().split(QLatin1Char('\n')); }
    int rows() const { return w->lvFiles->rowCount(); }

    /// Drops `paths` on the list as the desktop would, then lets the window handle them.
    void drop(const QStringList& paths) {
        QWidget* vp = w->lvFiles->viewport();
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime->setUrls(urls);
        const QPointF pos(vp->width() / 2.0, vp->height() / 2.0);
        QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        QDropEvent drop(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &drop);
        QApplication::processEvents();
        QApplication::processEvents();
        delete mime;
    }
};

/// Processes events until `pred` holds or `ms` passed; returns pred().
template <class Pred> bool waitFor(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pred();
}

} // namespace mc::app::test
