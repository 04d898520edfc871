#pragma once
// The main window's lists beside its rows: the output folder (FFolderList) and the output path
// with its produced flag (FOutFileList) of every row, and the distinct source files in order of
// first addition (FTempFileList). No widgets; the window keeps one instance and mirrors every
// change of its rows here, so row i, encoder task i and entry i of both row lists always
// describe the same job.

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mc::app {

struct OutFileEntry {
    QString Path;
    bool Produced = false;
};

class JobLists {
public:
    /// Adds the lists' part of a new job: its output folder (with trailing separator), output
    /// path with the produced flag cleared, and the source when not yet known (compared without
    /// regard to letter case).
    void Append(const QString& sourcePath, const QString& outputPath);

    /// Removes row i's entries. The source leaves FTempFileList only when no remaining row
    /// converts the same file, so FTempFileList always holds the sources of the remaining rows
    /// (a later rebuild re-adds exactly those). An index out of range is ignored.
    void RemoveAt(int i);

    /// Empties the row lists; FTempFileList too unless `keepSources` (the settings rebuild).
    void Clear(bool keepSources);

    void SetProduced(int i, bool produced);
    /// Row i's output went to another name than planned (a numbered name beside a file that
    /// exists): its output path becomes `path`.
    void SetOutputPath(int i, const QString& path);

    /// The first row whose output is `path`, by the same text or as the same existing file under
    /// another name (a link or hard link), or -1.
    int RowWritingTo(const QString& path) const;

    /// The names a new job's output must avoid, as UTF-8: the outputs and sources of the rows,
    /// the kept sources (FTempFileList) and `pending`, the files about to be added. Kept up to
    /// date as rows come and go, so that a long list costs nothing per added file; valid until
    /// the lists change.
    const std::set<std::string>& TakenNames(const QStringList& pending) const;

    int Count() const { return static_cast<int>(m_outFiles.size()); }
    const QStringList& FolderList() const { return m_folders; }                 ///< FFolderList
    const std::vector<OutFileEntry>& OutFileList() const { return m_outFiles; } ///< FOutFileList
    const QStringList& TempFileList() const { return m_tempFiles; }             ///< FTempFileList
    const QStringList& RowSources() const { return m_rowSources; }

    /// The folder part of a path with its trailing separator ("/a/b/c.mp4" -> "/a/b/").
    static QString FolderOf(const QString& path);

private:
    void indexOutputs() const;

    QStringList m_folders;
    std::vector<OutFileEntry> m_outFiles;
    QStringList m_rowSources; // source of every row, to know when a source is no longer used
    QStringList m_tempFiles;
    QSet<QString> m_tempKeys;         // m_tempFiles in lower case
    QHash<QString, int> m_outputRows; // output path -> its first row
    mutable std::set<std::string> m_taken, m_takenWithPending;
    mutable bool m_takenStale = false; // a row went: m_taken is made again when asked for
    // The outputs that exist, by device and inode, made when asked for after a change.
    mutable std::map<std::pair<unsigned long, unsigned long>, int> m_existingOutputs;
    mutable bool m_existingStale = true;
    mutable QElapsedTimer m_indexAge; // files made by others since count after a while
};

} // namespace mc::app
