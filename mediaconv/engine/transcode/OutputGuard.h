#pragma once
// OutputGuard: the output of one conversion run, the muxer's context together with the file it
// writes (OutputFile: a temporary file beside the target). Every way a run can end goes through
// it: Commit() makes the file the target; a failure, a run that wrote nothing, or the guard's
// end closes the file and deletes it, so that an existing target is never touched by a run
// that did not succeed.
//
// Owned by the task thread's pipeline; not thread-safe.

#include "OutputFile.h"

#include <memory>
#include <string>

struct AVFormatContext;

namespace mc::engine {

class OutputGuard {
public:
    OutputGuard();
    /// Discards the file unless it was committed, and frees the context.
    ~OutputGuard();
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

    /// Takes the muxer's context (avformat_alloc_output_context2); freed by the guard.
    void Adopt(AVFormatContext* oc) { m_oc = oc; }
    /// Creates the temporary file for `target` and points the context at it: with
    /// `withContext` the muxer writes through the file's own writing context, without it the
    /// muxer opens the file by name (the context's url becomes the temporary path either way).
    /// False with `err` set.
    bool OpenFile(const std::string& target, bool withContext, std::string& err);
    /// Flushes and closes the file, detaching it from the context. False with `err` on a write
    /// error. Nothing happens without a file or when it is closed already.
    bool Close(std::string& err);
    /// Closes the file and gives it its final name (OutputFile::Commit, with `whenTaken` for a
    /// target that exists by then). False with `err` (the data is kept then, named in `err`).
    /// True at once without a file.
    bool Commit(WhenTaken whenTaken, std::string& err);
    /// Where the data is after Commit() (OutputFile::FinalPath); empty without a file.
    std::string FinalPath() const;
    /// Closes and deletes the file unless it was committed. Calling it again does nothing.
    void Discard();

private:
    void detach();

    AVFormatContext* m_oc = nullptr;
    std::unique_ptr<OutputFile> m_file;
    bool m_committed = false;
};

} // namespace mc::engine
