#pragma once
// The job list as it is kept on disk between runs of the program: every job's source with its
// input option text, its output with the output option text and hook flags, the state, reason,
// progress and column texts of its row. Pure data and rules, no files and no widgets: the
// format (JSON, a version and an array of jobs) and what a job that was interrupted becomes when
// the list comes back. JobListStore reads and writes it.

#include "JobStatus.h"
#include "TaskRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace mc::app {

struct SavedJob {
    mc::engine::TInputOptions Input;
    mc::engine::TOutputOptions Output; ///< as planned when the job was added
    QString OutputPath;                ///< where the output is (a numbered name may differ)
    bool Produced = false;             ///< the row's produced flag (Play, Open)
    JobState State = JobState::Idle;
    QString Reason;
    QString Progress; ///< the "进度" text
    QString SourceDuration, SourceSize, OutputDuration, OutputSize;
    bool OutputWritten = false; ///< a stopped job's output was begun (its text says so)
};

/// The saved form of `jobs`: UTF-8 JSON.
QByteArray SerializeJobList(const std::vector<SavedJob>& jobs);

/// The jobs of a saved list; nullopt with the reason in `err` when the text is not a list this
/// program wrote (not JSON, another version, a job without its source or output, a state out of
/// range).
std::optional<std::vector<SavedJob>> ParseJobList(const QByteArray& text, QString* err = nullptr);

/// The state a saved job comes back in: a job that was converting or paused when the program
/// ended is 已中断, one that was waiting is back in the list without a batch (Idle); ended and
/// interrupted jobs keep their state.
JobState RestoredState(JobState saved);

/// True when the list holds a job that is not finished (see IsFinished): only such a list is
/// brought back, and only such a list is kept when the program ends normally.
bool HasUnfinishedJobs(const std::vector<SavedJob>& jobs);

} // namespace mc::app
