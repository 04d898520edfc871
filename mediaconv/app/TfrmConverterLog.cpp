// TfrmConverter: the log (the FFmpeg libraries' lines and the window's own notes, each line of a
// file being added with its name) and the status bar's summary of an add.
#include "TfrmConverter.h"

#include "StatusSummary.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>

namespace mc::app {

namespace {

QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), int(s.size()));
}

// `line` with the name of the file it is about: after the "***" of a note, before anything
// else; a line that names the file's path already stays as it is.
QString withFileName(const QString& line, const QString& path) {
    if (path.isEmpty() || line.isEmpty() || line.contains(path))
        return line;
    const QString name = QFileInfo(path).fileName() + QStringLiteral(": ");
    if (line.startsWith(QLatin1String("***")))
        return QStringLiteral("***") + name + line.mid(3);
    return name + line;
}

} // namespace

void TfrmConverter::probeAndAdd(const QString& path, bool& ok) {
    // The converter's lines about this file are still on their way through the event queue:
    // marks put there before and after them tell whose they are.
    QMetaObject::invokeMethod(
        this, [this, path] { m_logFile = path; }, Qt::QueuedConnection);
    m_noteFile = path;
    auto done = [this] {
        m_noteFile.clear();
        QMetaObject::invokeMethod(
            this, [this] { m_logFile.clear(); }, Qt::QueuedConnection);
    };
    try {
        probeAndAddOne(path, ok);
    } catch (...) {
        done();
        throw;
    }
    done();
}

void TfrmConverter::appendLog(const QString& line) {
    // One entry is one line, empty ones included (the memo's first line exists from the start
    // and takes the first entry). The memo keeps every line; it is never shown, and its layout
    // tells nobody of its growth (see the window's constructor), so a line costs the same in a
    // long batch as in a short one.
    const bool first = m_logLines++ == 0;
    QTextCursor c(mmoLog->document());
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    if (!first)
        c.insertBlock();
    c.insertText(line);
    c.endEditBlock();
    // The panel has its lines from the store, laid out only while it is shown.
    m_logStore.Append(line);
    if (dockLog && dockLog->isVisible())
        queueLogView();
}

void TfrmConverter::queueLogView() {
    // A line after a quiet spell shows at once; lines that come in a stream (the converter's
    // arrive through the event queue) are shown together once the queue is through them.
    constexpr qint64 kQuietMs = 100;
    if (m_logViewQueued)
        return;
    if (!m_logViewClock.isValid() || m_logViewClock.elapsed() >= kQuietMs) {
        m_logViewClock.start();
        showLogNews();
        return;
    }
    m_logViewQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_logViewQueued = false;
            m_logViewClock.start();
            showLogNews();
        },
        Qt::QueuedConnection);
}

void TfrmConverter::showLogNews() {
    if (!mmoLogView || !m_logStore.HasNews())
        return;
    LogStore::News news = m_logStore.TakeNews();
    if (news.refill) {
        mmoLogView->setPlainText(news.lines.join(QLatin1Char('\n')));
        m_logViewLines = news.lines.size();
        mmoLogView->moveCursor(QTextCursor::End);
        return;
    }
    QTextDocument* doc = mmoLogView->document();
    QTextCursor c(doc);
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    if (m_logViewLines > 0)
        c.insertBlock();
    c.insertText(news.lines.join(QLatin1Char('\n')));
    m_logViewLines += news.lines.size();
    // The panel keeps as many lines as the store, dropping the oldest a chunk at a time.
    if (m_logViewLines > m_logStore.Limit()) {
        const int drop = m_logViewLines - m_logStore.KeptCount();
        QTextCursor top(doc);
        top.movePosition(QTextCursor::Start);
        top.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
        top.removeSelectedText();
        m_logViewLines -= drop;
    }
    c.endEditBlock();
}

void TfrmConverter::logNote(const QString& text, bool isError) {
    const QString note = withFileName(text, m_noteFile);
    appendLog(QString());
    appendLog(note);
    appendLog(QString());
    // The log is hidden; the reason a file was not added is shown in the status bar too.
    if (isError)
        statusBar()->showMessage(note.mid(note.startsWith(QLatin1String("***")) ? 3 : 0));
}

void TfrmConverter::FFLoggerLog(const std::string& line) {
    QString text = fromUtf8(line);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    appendLog(withFileName(text, m_noteFile.isEmpty() ? m_logFile : m_noteFile));
}

void TfrmConverter::grpLogLevelClick() {
    FFLogger->SetLogLevel(grpLogLevelItems->checkedId());
}

// The status bar says how many files of one add or drop were not added, with the first reason;
// the summary stays until the list changes, its tool tip showing it whole.
void TfrmConverter::noteNotAdded(int count) {
    m_notAdded += count;
    const QString reason = statusBar()->currentMessage();
    m_summary->Show(tr("%1 个文件未添加").arg(m_notAdded) + (reason.isEmpty() || m_notAdded > count
                                                                 ? QString()
                                                                 : QStringLiteral(": ") + reason));
}

} // namespace mc::app
