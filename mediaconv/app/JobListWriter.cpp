/*
 * Hands lists from callers to one writer thread through a single slot, m_next, guarded by m_mutex.
 * A new request overwrites the slot, m_wake rouses the thread, and m_idle tells waiters that slot
 * and thread are both idle.
 */
#include "JobListWriter.h"

namespace mc::app {

// m_thread is declared last, so the mutex, conditions and flags exist before run() starts using
// them.
JobListWriter::JobListWriter(const JobListStore& store, std::function<void(QString)> failed)
    : m_store(store), m_failed(std::move(failed)), m_thread([this] { run(); }) {}

JobListWriter::~JobListWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void JobListWriter::Save(std::vector<SavedJob> jobs) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next.emplace(std::move(jobs));
    }
    m_wake.notify_one();
}

void JobListWriter::Remove() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Fills the slot with an empty inner optional, meaning removal; an empty outer one would
        // mean nothing waits.
        m_next.emplace(std::nullopt);
    }
    m_wake.notify_one();
}

void JobListWriter::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_next && !m_busy; });
}

int JobListWriter::Done() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

void JobListWriter::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_next || m_quit; });
        if (!m_next)
            return; // quitting with nothing left to write
        std::optional<std::vector<SavedJob>> job = std::move(*m_next);
        m_next.reset();
        m_busy = true;
        // Disk work and the failure callback run unlocked, so Save and Remove do not block. m_busy
        // is still set, so calling Wait from the callback would never return.
        lock.unlock();
        QString err;
        bool ok = true;
        if (job)
            ok = m_store.Save(*job, &err);
        else
            m_store.Remove();
        if (!ok && m_failed)
            m_failed(err);
        lock.lock();
        m_busy = false;
        ++m_done;
        if (!m_next)
            m_idle.notify_all();
    }
}

} // namespace mc::app
