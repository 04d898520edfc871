#pragma once
// The saved job list in the program's data folder: written whole through QSaveFile (a crash at
// any moment leaves the last good copy), read back at start. A list that cannot be read is set
// aside under another name, never deleted.

#include "SavedJobList.h"

#include <QString>

#include <vector>

namespace mc::app {

class JobListStore {
public:
    /// `path`: the saved list's file (e.g. the data folder + "joblist.json").
    explicit JobListStore(QString path) : m_path(std::move(path)) {}
    /// Lets the lock go.
    ~JobListStore();
    JobListStore(const JobListStore&) = delete;
    JobListStore& operator=(const JobListStore&) = delete;

    /// Takes the saved list for this process ("<name>.lock", held until the store goes; the
    /// kernel lets it go however the process ends). False when another running program holds
    /// it: that program's list is then neither read nor written here.
    bool Lock();

    const QString& Path() const { return m_path; }

    /// Writes `jobs` in place of the saved list. False with the reason in `err` when the file
    /// cannot be written (the last good copy then stays).
    bool Save(const std::vector<SavedJob>& jobs, QString* err = nullptr) const;

    /// Removes the saved list (nothing to bring back next time).
    void Remove() const;

    struct Loaded {
        std::vector<SavedJob> Jobs; ///< empty when there is no list or it was damaged
        bool Damaged = false;       ///< the file could not be read as a list
        QString SetAsideAs;         ///< where a damaged file went (empty: it could not be moved)
        QString Why;                ///< what was wrong with it
    };
    /// Reads the saved list. A damaged one is renamed to "<name>.damaged-<time>" beside it.
    Loaded Load() const;

private:
    QString m_path;
    int m_lockFd = -1;
};

/// Removes the temporary files that a conversion writing `target` left beside it when its
/// process ended (regular files only, never through a link). Returns how many were removed.
int RemoveLeftTemporaries(const QString& target);

} // namespace mc::app
