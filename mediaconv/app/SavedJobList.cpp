/*
 * Turns job records into compact JSON and back, and holds the rules for what a restored job
 * becomes. Writing goes from SerializeJobList through jobObject, reading from ParseJobList through
 * jobFrom. The two helpers must agree on the key names, since most keys that are not found are
 * replaced by a default without an error. RestoredState is a separate step: ParseJobList returns
 * the states exactly as they were saved.
 */
#include "SavedJobList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mc::app {

namespace {

// ParseJobList accepts this number alone, so raising it makes the lists already on disk unreadable
// unless the parser also learns to take the older number.
constexpr int kFormatVersion = 1;

// Stored by name, so that a reordering of JobState never changes what a saved list means.
const struct {
    JobState state;
    const char* name;
} kStateNames[] = {
    {JobState::Idle, "idle"},
    {JobState::Waiting, "waiting"},
    {JobState::Converting, "converting"},
    {JobState::Paused, "paused"},
    {JobState::Done, "done"},
    {JobState::DoneWithProblems, "done-with-problems"},
    {JobState::Failed, "failed"},
    {JobState::Stopped, "stopped"},
    {JobState::Interrupted, "interrupted"},
};

// A state missing from kStateNames is written as "idle" and comes back as Idle without a warning,
// so a new JobState needs its row in the table.
QString stateName(JobState s) {
    for (const auto& n : kStateNames)
        if (n.state == s)
            return QLatin1String(n.name);
    return QStringLiteral("idle");
}

// The match is exact, case included: "Paused" or an empty string gives nullopt, which makes
// jobFrom refuse the job.
std::optional<JobState> stateOf(const QString& name) {
    for (const auto& n : kStateNames)
        if (name == QLatin1String(n.name))
            return n.state;
    return std::nullopt;
}

QString str(const std::string& s) {
    return QString::fromStdString(s);
}

std::string std8(const QJsonValue& v) {
    return v.toString().toStdString();
}

QJsonObject jobObject(const SavedJob& j) {
    QJsonObject hooks;
    // Only hooks that are on get a key; jobFrom reads a missing key, or a missing "hooks" object,
    // as false.
    const auto flag = [&hooks](const char* name, bool on) {
        if (on)
            hooks[QLatin1String(name)] = true;
    };
    flag("AudioInputHook", j.Output.AudioInputHook);
    flag("AudioOutputHook", j.Output.AudioOutputHook);
    flag("VideoInputHook", j.Output.VideoInputHook);
    flag("VideoOutputHook", j.Output.VideoOutputHook);
    flag("FrameInputHook", j.Output.FrameInputHook);
    flag("FrameOutputHook", j.Output.FrameOutputHook);
    QJsonObject o;
    o[QStringLiteral("source")] = str(j.Input.FileName);
    o[QStringLiteral("inputOptions")] = str(j.Input.Options);
    o[QStringLiteral("output")] = str(j.Output.FileName);
    o[QStringLiteral("outputOptions")] = str(j.Output.Options);
    o[QStringLiteral("overwrite")] = j.Output.Overwrite;
    o[QStringLiteral("numberWhenTaken")] = j.Output.NumberWhenTaken;
    o[QStringLiteral("hookBitsPixel")] = j.Output.VideoHookBitsPixel;
    if (!hooks.isEmpty())
        o[QStringLiteral("hooks")] = hooks;
    o[QStringLiteral("outputPath")] = j.OutputPath;
    o[QStringLiteral("produced")] = j.Produced;
    o[QStringLiteral("state")] = stateName(j.State);
    o[QStringLiteral("outputWritten")] = j.OutputWritten;
    o[QStringLiteral("reason")] = j.Reason;
    o[QStringLiteral("progress")] = j.Progress;
    o[QStringLiteral("sourceDuration")] = j.SourceDuration;
    o[QStringLiteral("sourceSize")] = j.SourceSize;
    o[QStringLiteral("outputDuration")] = j.OutputDuration;
    o[QStringLiteral("outputSize")] = j.OutputSize;
    return o;
}

// Source, output and state are required; the other fields fall back to defaults when they are
// missing or of the wrong type. err is written only on failure.
std::optional<SavedJob> jobFrom(const QJsonObject& o, QString& err) {
    SavedJob j;
    j.Input.FileName = std8(o.value(QStringLiteral("source")));
    j.Output.FileName = std8(o.value(QStringLiteral("output")));
    // std8 turns a missing key or a non-string value into an empty string, so this one test covers
    // absent, mistyped and empty names.
    if (j.Input.FileName.empty() || j.Output.FileName.empty()) {
        err = QStringLiteral("a job without its source or output");
        return std::nullopt;
    }
    const std::optional<JobState> state = stateOf(o.value(QStringLiteral("state")).toString());
    if (!state) {
        err = QStringLiteral("unknown state \"%1\"")
                  .arg(o.value(QStringLiteral("state")).toString().left(40));
        return std::nullopt;
    }
    j.State = *state;
    j.Input.Options = std8(o.value(QStringLiteral("inputOptions")));
    j.Output.Options = std8(o.value(QStringLiteral("outputOptions")));
    j.Output.Overwrite = o.value(QStringLiteral("overwrite")).toBool(false);
    // A job without this key gets true, unlike Overwrite above, where a missing key leaves
    // overwriting off.
    j.Output.NumberWhenTaken = o.value(QStringLiteral("numberWhenTaken")).toBool(true);
    j.Output.VideoHookBitsPixel = o.value(QStringLiteral("hookBitsPixel")).toInt(32);
    const QJsonObject hooks = o.value(QStringLiteral("hooks")).toObject();
    j.Output.AudioInputHook = hooks.value(QStringLiteral("AudioInputHook")).toBool();
    j.Output.AudioOutputHook = hooks.value(QStringLiteral("AudioOutputHook")).toBool();
    j.Output.VideoInputHook = hooks.value(QStringLiteral("VideoInputHook")).toBool();
    j.Output.VideoOutputHook = hooks.value(QStringLiteral("VideoOutputHook")).toBool();
    j.Output.FrameInputHook = hooks.value(QStringLiteral("FrameInputHook")).toBool();
    j.Output.FrameOutputHook = hooks.value(QStringLiteral("FrameOutputHook")).toBool();
    // The planned name stands in only when the key is missing or not a string; a stored empty path
    // stays empty.
    j.OutputPath = o.value(QStringLiteral("outputPath")).toString(str(j.Output.FileName));
    j.Produced = o.value(QStringLiteral("produced")).toBool();
    j.OutputWritten = o.value(QStringLiteral("outputWritten")).toBool();
    j.Reason = o.value(QStringLiteral("reason")).toString();
    j.Progress = o.value(QStringLiteral("progress")).toString();
    j.SourceDuration = o.value(QStringLiteral("sourceDuration")).toString();
    j.SourceSize = o.value(QStringLiteral("sourceSize")).toString();
    j.OutputDuration = o.value(QStringLiteral("outputDuration")).toString();
    j.OutputSize = o.value(QStringLiteral("outputSize")).toString();
    return j;
}

} // namespace

QByteArray SerializeJobList(const std::vector<SavedJob>& jobs) {
    QJsonArray list;
    for (const SavedJob& j : jobs)
        list.append(jobObject(j));
    QJsonObject root;
    root[QStringLiteral("version")] = kFormatVersion;
    root[QStringLiteral("jobs")] = list;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// All or nothing: the first bad job rejects the whole list, and the jobs read before it are
// dropped. err is left untouched on success, so the return value tells whether it holds a reason.
std::optional<std::vector<SavedJob>> ParseJobList(const QByteArray& text, QString* err) {
    QString why;
    auto fail = [&](const QString& reason) -> std::optional<std::vector<SavedJob>> {
        if (err)
            *err = reason;
        return std::nullopt;
    };
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(pe.errorString());
    if (!doc.isObject())
        return fail(QStringLiteral("not a job list"));
    const QJsonObject root = doc.object();
    // A missing or non-numeric version reads as -1 and fails the comparison; a file with version 2
    // gives "version 2 is not known".
    if (root.value(QStringLiteral("version")).toInt(-1) != kFormatVersion)
        return fail(QStringLiteral("version %1 is not known")
                        .arg(root.value(QStringLiteral("version")).toVariant().toString()));
    const QJsonValue list = root.value(QStringLiteral("jobs"));
    // An empty array passes and gives an empty vector, which is a valid result and distinct from
    // nullopt.
    if (!list.isArray())
        return fail(QStringLiteral("no jobs"));
    std::vector<SavedJob> jobs;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject())
            return fail(QStringLiteral("a job that is not an object"));
        std::optional<SavedJob> j = jobFrom(v.toObject(), why);
        if (!j)
            return fail(why);
        jobs.push_back(std::move(*j));
    }
    return jobs;
}

// Applying the rule twice gives the same result as once: Paused becomes Interrupted, which the
// default branch then keeps.
JobState RestoredState(JobState saved) {
    switch (saved) {
    case JobState::Converting:
    case JobState::Paused:
        return JobState::Interrupted;
    case JobState::Waiting:
        return JobState::Idle;
    default:
        return saved;
    }
}

// An empty list gives false.
bool HasUnfinishedJobs(const std::vector<SavedJob>& jobs) {
    for (const SavedJob& j : jobs)
        if (!IsFinished(j.State))
            return true;
    return false;
}

} // namespace mc::app
