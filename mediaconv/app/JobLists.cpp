/*
 * Keeps the job rows as parallel lists sharing one row index, with lookups derived from them:
 * output path to row, file identity to row, and the set of taken names. Changes to the rows either
 * update a lookup or mark it stale, and the queries rebuild stale ones on demand. Even const
 * queries therefore write to the caches and must not overlap between threads.
 */
#include "JobLists.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace mc::app {

namespace {

// The device and inode pair is the same for hard links and, since stat follows links, for symbolic
// links to the file. Fails when the path cannot be reached.
bool identityOf(const QString& path, std::pair<unsigned long, unsigned long>& id) {
    struct stat st {};
    if (::stat(path.toUtf8().constData(), &st) != 0)
        return false;
    id = {static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
    return true;
}

} // namespace

// Keeps the trailing slash: "/a/b.mp4" gives "/a/", and a bare "b.mp4" gives an empty string.
QString JobLists::FolderOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

void JobLists::Append(const QString& sourcePath, const QString& outputPath) {
    m_folders.append(FolderOf(outputPath));
    m_outFiles.push_back(OutFileEntry{outputPath, false});
    m_rowSources.append(sourcePath);
    // When rows share an output path, the first one keeps the entry.
    if (!m_outputRows.contains(outputPath))
        m_outputRows.insert(outputPath, Count() - 1);
    // m_tempFiles holds a source once regardless of case: "/v/A.avi" and "/v/a.avi" make one
    // entry, spelled as first added.
    const QString key = sourcePath.toLower();
    if (!m_tempKeys.contains(key)) {
        m_tempKeys.insert(key);
        m_tempFiles.append(sourcePath);
    }
    m_taken.insert(outputPath.toStdString());
    m_taken.insert(sourcePath.toStdString());
    // A new job's output rarely exists yet; when it does it joins the index.
    std::pair<unsigned long, unsigned long> id;
    // A stale index is left alone, since its rebuild will pick up this row anyway.
    if (!m_existingStale && identityOf(outputPath, id))
        m_existingOutputs.emplace(id, Count() - 1);
}

void JobLists::indexOutputs() const {
    m_existingOutputs.clear();
    for (int i = 0; i < Count(); ++i) {
        std::pair<unsigned long, unsigned long> id;
        if (identityOf(m_outFiles[static_cast<size_t>(i)].Path, id))
            m_existingOutputs.emplace(id, i);
    }
    m_existingStale = false;
    m_indexAge.start();
}

void JobLists::RemoveAt(int i) {
    if (i < 0 || i >= Count())
        return;
    const QString source = m_rowSources.at(i);
    m_folders.removeAt(i);
    m_outFiles.erase(m_outFiles.begin() + i);
    m_rowSources.removeAt(i);
    // The source stays listed while another row still uses it, compared without case as in Append.
    if (!m_rowSources.contains(source, Qt::CaseInsensitive)) {
        for (int k = 0; k < m_tempFiles.size(); ++k) {
            if (m_tempFiles.at(k).compare(source, Qt::CaseInsensitive) == 0) {
                m_tempKeys.remove(m_tempFiles.at(k).toLower());
                m_tempFiles.removeAt(k);
                break;
            }
        }
    }
    m_outputRows.clear();
    // Going backwards lets lower rows overwrite higher ones: if rows 1 and 4 share a path, it maps
    // to 1, matching Append.
    for (int r = Count() - 1; r >= 0; --r)
        m_outputRows.insert(m_outFiles[static_cast<size_t>(r)].Path, r);
    // Later rows have moved down by one, so the row numbers in the identity index no longer hold.
    m_takenStale = m_existingStale = true;
}

void JobLists::Clear(bool keepSources) {
    m_folders.clear();
    m_outFiles.clear();
    m_rowSources.clear();
    m_outputRows.clear();
    // Sources kept here have no rows any more, but TakenNames still counts them as taken.
    if (!keepSources) {
        m_tempFiles.clear();
        m_tempKeys.clear();
    }
    m_takenStale = m_existingStale = true;
}

void JobLists::SetProduced(int i, bool produced) {
    if (i >= 0 && i < Count())
        m_outFiles[static_cast<size_t>(i)].Produced = produced;
    m_existingStale = true; // an output may have come into being
}

void JobLists::SetOutputPath(int i, const QString& path) {
    if (i < 0 || i >= Count())
        return;
    m_outFiles[static_cast<size_t>(i)].Path = path;
    m_outputRows.clear();
    for (int r = Count() - 1; r >= 0; --r)
        m_outputRows.insert(m_outFiles[static_cast<size_t>(r)].Path, r);
    m_taken.insert(path.toStdString());
    m_existingStale = true;
}

// Tries the cheap matches first: the exact path, then the path with links resolved, then the
// file's identity, which also finds hard links. Returns -1 when no row matches.
int JobLists::RowWritingTo(const QString& path) const {
    const auto same = m_outputRows.constFind(path);
    if (same != m_outputRows.constEnd())
        return same.value();
    std::pair<unsigned long, unsigned long> id;
    if (!identityOf(path, id))
        return -1; // no file there: no row writes it under another name
    // A link to an output.
    const auto linked = m_outputRows.constFind(QFileInfo(path).canonicalFilePath());
    if (linked != m_outputRows.constEnd())
        return linked.value();
    // Outputs come into being as jobs end, or by other programs; the index is made again after
    // a change of the lists, or once it is more than a second old.
    constexpr qint64 kIndexLifeMs = 1000;
    // The timer is invalid until indexOutputs() has run once, which forces the first build.
    if (m_existingStale || !m_indexAge.isValid() || m_indexAge.elapsed() > kIndexLifeMs)
        indexOutputs();
    const auto it = m_existingOutputs.find(id);
    return it == m_existingOutputs.end() ? -1 : it->second;
}

const std::set<std::string>& JobLists::TakenNames(const QStringList& pending) const {
    if (m_takenStale) {
        m_taken.clear();
        for (const OutFileEntry& e : m_outFiles)
            m_taken.insert(e.Path.toStdString());
        for (const QStringList* list : {&m_rowSources, &m_tempFiles})
            for (const QString& source : *list)
                m_taken.insert(source.toStdString());
        m_takenStale = false;
    }
    if (pending.isEmpty())
        return m_taken;
    // Pending names go into a copy so that they do not stay in m_taken. The returned reference is
    // to a member that the next call with pending names overwrites, so use or copy it before then.
    m_takenWithPending = m_taken;
    for (const QString& source : pending)
        m_takenWithPending.insert(source.toStdString());
    return m_takenWithPending;
}

} // namespace mc::app
