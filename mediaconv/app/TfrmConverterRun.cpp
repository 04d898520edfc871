// TfrmConverter: running the batch (start, pause, resume, stop, the encoder's progress and end
// of each job, the frame hooks) and what the list's menu does with a finished job.
#include "TfrmConverter.h"

#include "FileListColumns.h"
#include "ProgressItemDelegate.h"
#include "RowTexts.h"
#include "StatusSummary.h"
#include "WebLink.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

namespace mc::app {

// ---------------------------------------------------------------------------------------------
// Running

void TfrmConverter::btnStartClick() {
    m_summary->Clear();
    guarded([this]() {
        FFEncoder->SetThreadPriority(grpPriorityItems->checkedId());
        // "线程数": how many jobs convert at once; the others wait in list order.
        FFEncoder->SetTasksAtOnce(limitTasksCount());
        m_stopAsked = false;
        holdInhibitor();
        applyEvent(ButtonEvent::Start);
        FFEncoder->SetPreviewVideo(chkPreview->isChecked());
        // Finished rows keep their state and output: the encoder passes over their tasks.
        std::vector<bool> passOver(size_t(lvFiles->rowCount()));
        for (int r = 0; r < lvFiles->rowCount(); ++r)
            passOver[size_t(r)] = FFEncoder->TaskEnded(r);
        FFEncoder->Start(lvFiles->rowCount());
        m_batch.Start(lvFiles->rowCount(), m_clock.elapsed(), passOver);
        for (int r = 0; r < lvFiles->rowCount(); ++r) {
            if (!passOver[size_t(r)]) {
                // A row converted again starts from nothing.
                for (int c : {kColProgress, kColFps, kColOutDuration, kColOutSize})
                    setCell(r, c, QString());
                lvFiles->item(r, kColProgress)->setData(ProgressItemDelegate::kFractionRole, {});
                m_lists.SetProduced(r, false);
            }
            refreshStatus(r);
        }
        saveJobList();
        showBatchSummary();
        m_summaryTimer->start();
    });
}

void TfrmConverter::btnPauseClick() {
    applyEvent(ButtonEvent::Pause);
    FFEncoder->Pause();
    releaseInhibitor(); // a paused batch lets the machine sleep
    m_batch.Pause(m_clock.elapsed());
    // A paused row shows no frame rate.
    for (int r = 0; r < lvFiles->rowCount(); ++r) {
        if (m_batch.State(r) == JobState::Paused)
            setCell(r, kColFps, QString());
        refreshStatus(r);
    }
    showBatchSummary();
}

void TfrmConverter::btnResumeClick() {
    applyEvent(ButtonEvent::Resume);
    FFEncoder->Resume();
    holdInhibitor();
    m_batch.Resume(m_clock.elapsed());
    for (int r = 0; r < lvFiles->rowCount(); ++r)
        refreshStatus(r);
    showBatchSummary();
}

void TfrmConverter::refreshStatus(int row) {
    if (row < 0 || row >= lvFiles->rowCount())
        return;
    // setCell() creates a missing cell, which is why the item can be used on the next line without
    // a null check.
    setCell(row, kColStatus, m_batch.StateText(row));
    lvFiles->item(row, kColStatus)->setToolTip(m_batch.Reason(row));
}

void TfrmConverter::showBatchSummary() {
    if (!m_batch.Running())
        return;
    // Files handed over while the batch runs wait for its end; the summary keeps saying so.
    QString text = m_batch.RunningSummary(m_clock.elapsed());
    if (!m_folderQueue.empty())
        text += QStringLiteral("; ") + tr("%1 个文件将在转换结束后添加").arg(m_folderQueue.size());
    m_summary->Show(text);
}

void TfrmConverter::btnStopClick() {
    applyEvent(ButtonEvent::Stop);
    m_stopAsked = true;
    FFEncoder->Stop(true);
}

void TfrmConverter::chkPreviewClick() {
    FFEncoder->SetPreviewVideo(chkPreview->isChecked());
}

// An existing item is changed in place, so its other data, such as the tooltip or the progress
// fraction, survives a new text. A new item belongs to the table once setItem() has taken it.
void TfrmConverter::setCell(int row, int column, const QString& text) {
    QTableWidgetItem* item = lvFiles->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        lvFiles->setItem(row, column, item);
    } else {
        item->setText(text);
    }
}

QString TfrmConverter::cellText(int row, int column) const {
    const QTableWidgetItem* item = lvFiles->item(row, column);
    // A cell that was never filled reads as an empty text, so callers need no null check.
    return item ? item->text() : QString();
}

void TfrmConverter::FFEncoderProgress(const ProgressEvent& e) {
    const int row = e.TaskIndex;
    if (row < 0 || row >= lvFiles->rowCount())
        return;
    setCell(row, kColProgress, ProgressText(e.CurrentDuration, e.TotalDuration));
    if (e.TotalDuration > 0)
        lvFiles->item(row, kColProgress)
            ->setData(ProgressItemDelegate::kFractionRole,
                      double(e.CurrentDuration) / double(e.TotalDuration));
    m_batch.Progress(row, e.CurrentDuration, e.TotalDuration);
    refreshStatus(row);
    // While paused the frame rate is not a rate of anything.
    setCell(row, kColFps,
            m_batch.State(row) == JobState::Paused ? QString()
                                                   : FpsText(e.FPS, cellText(row, kColFps)));
    setCell(row, kColOutDuration, OutputDurationText(e.CurrentDuration));
    setCell(row, kColOutSize, OutputSizeText(e.CurrentSize));
    if (!chkThreadMode->isChecked())
        lvFiles->repaint();
    saveJobListWhileRunning();
}

void TfrmConverter::FFEncoderTerminate(const TerminateEvent& e) {
    if (e.TaskIndex < 0) {
        m_batch.BatchEnded();
        bool rowsToConvert = false;
        for (int r = 0; r < lvFiles->rowCount() && !rowsToConvert; ++r)
            rowsToConvert = !FFEncoder->TaskEnded(r);
        applyEvent(ButtonEvent::BatchEnded, rowsToConvert);
        saveJobList();
        m_summaryTimer->stop();
        for (int r = 0; r < lvFiles->rowCount(); ++r)
            refreshStatus(r);
        const QString summary = m_batch.EndSummary();
        m_summary->Show(summary);
        // Failures show in their rows, the log and the summary as they come; one message at
        // the end lists them all, however many there are.
        QStringList names;
        for (int r = 0; r < lvFiles->rowCount(); ++r)
            names << cellText(r, 0);
        const QString failures = m_batch.FailureReport(names);
        // The user may be elsewhere: ask for attention and tell the desktop.
        if (!isActiveWindow()) {
            QApplication::alert(this);
            NotifyDesktop(tr("转换结束"), summary);
        }
        releaseInhibitor();
        // Nobody is there to close a message before the program or the machine goes.
        if (!failures.isEmpty() && !afterBatchPending())
            ShowMessage(QMessageBox::Warning, m_applicationTitle, failures);
        afterBatch();
        resumeFolderQueue();
    } else {
        const bool problems = e.Finished && e.Problems;
        if (e.Finished && !problems && e.TaskIndex < lvFiles->rowCount()) {
            setCell(e.TaskIndex, kColProgress, QStringLiteral("100%"));
            lvFiles->item(e.TaskIndex, kColProgress)
                ->setData(ProgressItemDelegate::kFractionRole, 1.0);
            if (!chkThreadMode->isChecked())
                lvFiles->repaint();
        }
        // A stopped job that had not begun has no output to play.
        if (!e.Exception && e.Started)
            m_lists.SetProduced(e.TaskIndex, true);
        // The output went elsewhere (a stop beside a file that exists, or a file of that name
        // made meanwhile): the row's result actions open it there, and its status says why.
        if (!e.OutputName.empty())
            m_lists.SetOutputPath(e.TaskIndex, QString::fromStdString(e.OutputName));
        JobEnd end;
        end.Finished = e.Finished;
        end.Exception = e.Exception;
        end.Problems = e.Problems;
        end.Started = e.Started;
        end.Reason =
            ExplainedReason(QString::fromStdString(e.Exception             ? e.ExceptionMsg
                                                   : !e.ProblemMsg.empty() ? e.ProblemMsg
                                                                           : e.OutputNote));
        m_batch.Ended(e.TaskIndex, end);
        refreshStatus(e.TaskIndex);
        saveJobListOnStateChange();
        if (e.TaskIndex < lvFiles->rowCount() && !end.Reason.isEmpty()) {
            const QString name = cellText(e.TaskIndex, 0);
            appendLog(QString());
            appendLog(QStringLiteral("***") + name + QStringLiteral(": ") +
                      m_batch.StateText(e.TaskIndex) + QStringLiteral(": ") +
                      m_batch.Reason(e.TaskIndex));
            appendLog(QString());
        }
        showBatchSummary();
    }
}

void TfrmConverter::FFEncoderVideoInputHook(int, VideoHookFrame& f) {
    VideoInputHook(f);
}

void TfrmConverter::FFEncoderVideoOutputHook(int, VideoHookFrame& f) {
    VideoOutputHook(f, m_hookIcon);
}

void TfrmConverter::FFEncoderAudioOutputHook(AudioHookFrame& f) {
    const AudioHookResult r =
        AudioOutputHook(f.PTS, f.Data, f.SizeBytes, f.Channels, f.SampleFormat);
    // Any other result ends the hook through StopHook and tells the user why.
    if (r == AudioHookResult::Applied)
        return;
    f.StopHook = true;
    // Called on a worker: the message is shown by the user-interface thread.
    const QString text = QString::fromLatin1(AudioHookMessage(r));
    // The lambda runs after this method has returned, so it holds its own copy of the text and
    // nothing of f.
    QMetaObject::invokeMethod(
        this, [this, text]() { ShowMessage(QMessageBox::Information, m_applicationTitle, text); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Result actions

int TfrmConverter::currentJob() const {
    // The top row of the first selected range counts if it has a folder entry, otherwise the last
    // job. With three jobs and no selection the result is 2; with no jobs it is -1, which callers
    // must check for.
    const int count = m_lists.Count();
    const QList<QTableWidgetSelectionRange> sel = lvFiles->selectedRanges();
    if (!sel.isEmpty() && sel.first().topRow() < m_lists.FolderList().size())
        return sel.first().topRow();
    return count - 1;
}

void TfrmConverter::PopupMenu1Popup() {
    mnuAdd->setEnabled(btnAdd->isEnabled());
    mnuRemove->setEnabled(btnRemove->isEnabled());
    mnuClear->setEnabled(btnClear->isEnabled());
    mnuOpenFolder->setEnabled(lvFiles->rowCount() > 0);
    const int j = currentJob();
    // The test for j >= 0 must come first: -1 cast to size_t would be a huge index.
    mnuPlay->setEnabled(j >= 0 && m_lists.OutFileList().at(static_cast<size_t>(j)).Produced);
    // CommandLine() answers -1 with an empty text, so j needs no check here.
    mnuCopyCommand->setEnabled(!CommandLine(j).isEmpty());
    mnuShowLog->setText(dockLog->isVisible() ? tr("隐藏日志") : tr("显示日志"));
}

void TfrmConverter::mnuPlayClick() {
    const int j = currentJob();
    if (j < 0)
        return;
    const OutFileEntry& e = m_lists.OutFileList().at(static_cast<size_t>(j));
    // The file is looked for again on disk, because it may have been moved or deleted since the
    // job produced it.
    if (!e.Produced || !QFileInfo(e.Path).isFile())
        return;
    if (!HasPlayerFor(e.Path)) {
        statusBar()->showMessage(tr("没有可播放它的程序, 请安装一个播放器: %1").arg(e.Path));
        return;
    }
    openWithShell(QUrl::fromLocalFile(e.Path));
}

void TfrmConverter::openWithShell(const QUrl& url) {
    // A local file is named by its plain path in the message, any other address as a URL.
    if (!OpenWithShell(url))
        statusBar()->showMessage(tr("没有可打开它的程序 (请安装 xdg-utils): %1")
                                     .arg(url.isLocalFile() ? url.toLocalFile() : url.toString()));
}

QString TfrmConverter::CommandLine(int row) const {
    return row >= 0 && row < m_commandLines.size() ? m_commandLines.at(row) : QString();
}

void TfrmConverter::mnuCopyCommandClick() {
    const int j = currentJob();
    const QString line = CommandLine(j);
    if (line.isEmpty())
        return;
    QApplication::clipboard()->setText(line);
    statusBar()->showMessage(tr("命令行已复制"), 5000);
}

void TfrmConverter::mnuShowLogClick() {
    if (dockLog->isVisible()) {
        dockLog->hide();
        return;
    }
    dockLog->show();
    dockLog->raise();
    showLogNews();
    mmoLogView->moveCursor(QTextCursor::End);
    mmoLogView->ensureCursorVisible();
}

void TfrmConverter::btnOpenClick() {
    const int j = currentJob();
    const QString folder = j >= 0 ? m_lists.FolderList().at(j) : QString();
    // A folder that has disappeared since the job was added is ignored without a message.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    openWithShell(QUrl::fromLocalFile(folder));
}

void TfrmConverter::mnuOpenFolderClick() {
    btnOpenClick();
}

void TfrmConverter::btnWebSiteClick() {
    const QString address = WebSiteAddress(m_siteBase, QCoreApplication::applicationFilePath());
    // WebSiteAddress() returns an empty text when m_siteBase is empty.
    if (address.isEmpty()) {
        statusBar()->showMessage(tr("未设置官网地址"), 5000);
        return;
    }
    openWithShell(QUrl(address));
}

} // namespace mc::app
