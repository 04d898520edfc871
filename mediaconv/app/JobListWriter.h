#pragma once
// Writes the saved job list on a thread of its own, so that a long list (and the flush of its
// file to the disk) does not hold up the window. Only the newest list waiting counts: a list
// (or a removal) handed over while an older one waits takes its place, and the writes happen
// in the order they were asked for. Each write still goes through the store's QSaveFile, so a
// crash at any moment leaves the last good copy.

#include "JobListStore.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mc::app {

class JobListWriter {
public:
    /// `store` is not owned and must outlive the writer. `failed` is called on the writer's
    /// thread with the reason when a list cannot be written.
    explicit JobListWriter(const JobListStore& store, std::function<void(QString)> failed = {});
    /// Writes what still waits, then ends the thread.
    ~JobListWriter();
    JobListWriter(const JobListWriter&) = delete;
    JobListWriter& operator=(const JobListWriter&) = delete;

    /// Writes `jobs` in place of the saved list, soon.
    void Save(std::vector<SavedJob> jobs);
    /// Removes the saved list, soon.
    void Remove();
    /// Returns once nothing waits and nothing is being written.
    void Wait();
    /// How many writes and removals were done (not the ones that took another's place).
    int Done() const;

private:
    void run();

    const JobListStore& m_store;
    std::function<void(QString)> m_failed;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    // What waits: a list to write, or a removal (an empty optional inside).
    std::optional<std::optional<std::vector<SavedJob>>> m_next;
    bool m_busy = false, m_quit = false;
    int m_done = 0;
    std::thread m_thread;
};

} // namespace mc::app
