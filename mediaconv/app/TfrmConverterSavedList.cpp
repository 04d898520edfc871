// TfrmConverter: the saved job list. It is written whole (JobListStore) on every change of a
// job's state, soon after files were added, at most every few seconds while jobs run, and at
// exit (a long list on the writer's thread, JobListWriter); the first show brings back a list
// that has unfinished jobs.
#include "TfrmConverter.h"

#include "FileListColumns.h"
#include "ProgressItemDelegate.h"

#include <QStatusBar>
#include <QTimer>

namespace mc::app {

namespace {
// Adds in a row are written together, at most this often.
constexpr qint64 kAddSaveIntervalMs = 500;
// Changes of a job's state are written at once, but no more often than this (or ten times the
// time the last write took, for long lists), so that a flood of short jobs ending does not hold
// the window up with a write (and its flush to the disk) for each.
constexpr qint64 kStateSaveIntervalMs = 250;
// While jobs run their progress is written at most this often.
constexpr qint64 kProgressSaveIntervalMs = 3000;
// A list this long is written on the writer's thread: turned into text and flushed to the
// disk, thousands of rows would hold the window up for a tenth of a second or more. Shorter
// ones take a few milliseconds and are written at once.
constexpr size_t kWriteAsideRows = 500;
} // namespace

std::vector<SavedJob> TfrmConverter::savedJobs() const {
    std::vector<SavedJob> jobs;
    const int rows = std::min<int>(lvFiles->rowCount(), int(m_records.size()));
    jobs.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        SavedJob j;
        j.Input = m_records[size_t(r)].In;
        j.Output = m_records[size_t(r)].Out;
        if (r < m_lists.Count()) {
            j.OutputPath = m_lists.OutFileList()[size_t(r)].Path;
            j.Produced = m_lists.OutFileList()[size_t(r)].Produced;
        }
        j.State = m_batch.State(r);
        j.Reason = m_batch.Reason(r);
        j.OutputWritten = m_batch.OutputWritten(r);
        j.Progress = cellText(r, kColProgress);
        j.SourceDuration = cellText(r, 1);
        j.SourceSize = cellText(r, 2);
        j.OutputDuration = cellText(r, kColOutDuration);
        j.OutputSize = cellText(r, kColOutSize);
        jobs.push_back(std::move(j));
    }
    return jobs;
}

void TfrmConverter::saveJobList() {
    if (!m_jobStore || m_restoring)
        return;
    if (m_saveTimer)
        m_saveTimer->stop();
    m_lastSaveMs = m_clock.elapsed();
    if (lvFiles->rowCount() == 0) {
        waitForJobListWriter();
        m_jobStore->Remove();
        return;
    }
    std::vector<SavedJob> jobs = savedJobs();
    if (jobs.size() >= kWriteAsideRows) {
        if (!m_jobWriter)
            m_jobWriter = std::make_unique<JobListWriter>(*m_jobStore, [this](QString err) {
                QMetaObject::invokeMethod(
                    this, [this, err] { appendLog(tr("***任务列表无法保存: %1").arg(err)); },
                    Qt::QueuedConnection);
            });
        m_jobWriter->Save(std::move(jobs));
    } else {
        // A long list still being written must not land after this one.
        waitForJobListWriter();
        QString err;
        if (!m_jobStore->Save(jobs, &err))
            appendLog(tr("***任务列表无法保存: %1").arg(err));
    }
    m_lastSaveCostMs = m_clock.elapsed() - m_lastSaveMs;
}

void TfrmConverter::waitForJobListWriter() {
    if (m_jobWriter)
        m_jobWriter->Wait();
}

void TfrmConverter::saveJobListOnStateChange() {
    if (!m_jobStore || m_restoring)
        return;
    const qint64 interval = std::max(kStateSaveIntervalMs, 10 * m_lastSaveCostMs);
    const qint64 since = m_clock.elapsed() - m_lastSaveMs;
    if (since >= interval) {
        saveJobList();
        return;
    }
    if (!m_saveTimer) {
        m_saveTimer = new QTimer(this);
        m_saveTimer->setSingleShot(true);
        connect(m_saveTimer, &QTimer::timeout, this, &TfrmConverter::saveJobList);
    }
    const int wait = int(interval - since);
    if (!m_saveTimer->isActive() || m_saveTimer->remainingTime() > wait)
        m_saveTimer->start(wait);
}

void TfrmConverter::saveJobListSoon() {
    if (!m_jobStore || m_restoring)
        return;
    if (!m_saveTimer) {
        m_saveTimer = new QTimer(this);
        m_saveTimer->setSingleShot(true);
        connect(m_saveTimer, &QTimer::timeout, this, &TfrmConverter::saveJobList);
    }
    if (m_saveTimer->isActive())
        return;
    const qint64 since = m_clock.elapsed() - m_lastSaveMs;
    m_saveTimer->start(int(std::clamp<qint64>(kAddSaveIntervalMs - since, 0, kAddSaveIntervalMs)));
}

void TfrmConverter::saveJobListWhileRunning() {
    if (m_jobStore && m_clock.elapsed() - m_lastSaveMs >= kProgressSaveIntervalMs)
        saveJobList();
}

void TfrmConverter::saveJobListAtExit() {
    if (!m_jobStore)
        return;
    waitForJobListWriter();
    const std::vector<SavedJob> jobs = savedJobs();
    // The user saw the end of a list whose every job is finished: it does not come back.
    if (!HasUnfinishedJobs(jobs)) {
        m_jobStore->Remove();
        return;
    }
    m_jobStore->Save(jobs);
}

void TfrmConverter::restoreJobList() {
    if (!m_jobStore)
        return;
    JobListStore::Loaded saved = m_jobStore->Load();
    if (saved.Damaged) {
        const QString note =
            saved.SetAsideAs.isEmpty()
                ? tr("上次的任务列表无法读取 (%1), 本次从空列表开始").arg(saved.Why)
                : tr("上次的任务列表无法读取 (%1), 已另存为 %2, 本次从空列表开始")
                      .arg(saved.Why, saved.SetAsideAs);
        logNote(QStringLiteral("***") + note, true);
        return;
    }
    if (!HasUnfinishedJobs(saved.Jobs)) {
        if (!saved.Jobs.empty())
            m_jobStore->Remove();
        return;
    }
    if (!loadAVLib())
        return; // the list stays on disk for the next start
    m_restoring = true;
    for (const SavedJob& job : saved.Jobs)
        guarded([this, &job]() { restoreJob(job); });
    m_restoring = false;
    if (lvFiles->rowCount() > 0)
        applyEvent(ButtonEvent::JobAdded);
    statusBar()->showMessage(tr("已恢复上次的 %1 个任务").arg(lvFiles->rowCount()));
    saveJobList();
}

void TfrmConverter::restoreJob(const SavedJob& job) {
    JobState state = RestoredState(job.State);
    QString reason = job.Reason;
    int task = -1;
    if (IsFinished(state)) {
        // Never converted again: its task only keeps the row's place.
        task = FFEncoder->AddEndedTask(job.Input, job.Output);
    } else {
        // A job that had begun left its temporary file beside the output; one that had not yet
        // reported progress was saved as waiting, and its file tells that it was converting.
        if (RemoveLeftTemporaries(QString::fromStdString(job.Output.FileName)) > 0 &&
            state == JobState::Idle)
            state = JobState::Interrupted;
        task = FFEncoder->AddTask(job.Input.FileName, job.Input.Options);
        if (task >= 0 && FFEncoder->SetOutput(task, job.Output) < 0) {
            reason = QString::fromStdString(FFEncoder->LastErrMsg());
            FFEncoder->RemoveTask(task);
            task = -1;
        } else if (task < 0) {
            reason = QString::fromStdString(FFEncoder->LastErrMsg());
        }
        if (task < 0) {
            // The source is gone or no longer converts: the row stays, failed, with the reason.
            state = JobState::Failed;
            task = FFEncoder->AddEndedTask(job.Input, job.Output);
        }
    }
    if (task < 0)
        return;
    const int row = appendJobRow(job.Input, job.Output, job.SourceDuration, job.SourceSize);
    if (!job.OutputPath.isEmpty() && job.OutputPath != QString::fromStdString(job.Output.FileName))
        m_lists.SetOutputPath(row, job.OutputPath);
    const bool keepsOutput = IsEnded(state) && state != JobState::Failed;
    m_lists.SetProduced(row, job.Produced && keepsOutput);
    if (keepsOutput) {
        setCell(row, kColProgress, job.Progress);
        if (job.Progress == QLatin1String("100%"))
            lvFiles->item(row, kColProgress)->setData(ProgressItemDelegate::kFractionRole, 1.0);
        setCell(row, kColOutDuration, job.OutputDuration);
        setCell(row, kColOutSize, job.OutputSize);
    }
    m_batch.Restore(row, state, ExplainedReason(reason), job.OutputWritten && keepsOutput);
    refreshStatus(row);
}

} // namespace mc::app
