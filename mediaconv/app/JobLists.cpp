/*
 * Keeps the per-row job data in three parallel lists (folder, output and source), which Append,
 * RemoveAt and Clear change together so that one index fits all of them. A fourth list holds each
 * source once, ignoring letter case, and can outlive the rows when Clear is told to keep it.
 */
#include "JobLists.h"

#include <sys/stat.h>

namespace mc::app {

namespace {

// Compares device and inode after following symbolic links. A path that cannot be read by stat,
// such as an output not yet written, matches nothing.
bool SameExistingFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.toUtf8().constData(), &sa) == 0 && ::stat(b.toUtf8().constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

QString JobLists::FolderOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

void JobLists::Append(const QString& sourcePath, const QString& outputPath) {
    m_folders.append(FolderOf(outputPath));
    m_outFiles.push_back(OutFileEntry{outputPath, false});
    m_rowSources.append(sourcePath);
    if (!m_tempFiles.contains(sourcePath, Qt::CaseInsensitive))
        m_tempFiles.append(sourcePath);
}

void JobLists::RemoveAt(int i) {
    if (i < 0 || i >= Count())
        return;
    // A copy, because the entry is removed before the name is compared again.
    const QString source = m_rowSources.at(i);
    m_folders.removeAt(i);
    m_outFiles.erase(m_outFiles.begin() + i);
    m_rowSources.removeAt(i);
    if (!m_rowSources.contains(source, Qt::CaseInsensitive)) {
        // The kept spelling may differ in case from this row's. Append adds no second match, so
        // the first one found ends the search.
        for (int k = 0; k < m_tempFiles.size(); ++k) {
            if (m_tempFiles.at(k).compare(source, Qt::CaseInsensitive) == 0) {
                m_tempFiles.removeAt(k);
                break;
            }
        }
    }
}

void JobLists::Clear(bool keepSources) {
    m_folders.clear();
    m_outFiles.clear();
    m_rowSources.clear();
    if (!keepSources)
        m_tempFiles.clear();
}

void JobLists::SetProduced(int i, bool produced) {
    if (i >= 0 && i < Count())
        m_outFiles[static_cast<size_t>(i)].Produced = produced;
}

void JobLists::SetOutputPath(int i, const QString& path) {
    if (i >= 0 && i < Count())
        m_outFiles[static_cast<size_t>(i)].Path = path;
}

int JobLists::RowWritingTo(const QString& path) const {
    for (int i = 0; i < Count(); ++i) {
        const QString& output = m_outFiles[static_cast<size_t>(i)].Path;
        // The text comparison comes first because it also works for outputs that do not exist yet.
        if (output == path || SameExistingFile(output, path))
            return i;
    }
    return -1;
}

std::set<std::string> JobLists::TakenNames(const QStringList& pending) const {
    std::set<std::string> names;
    for (const OutFileEntry& e : m_outFiles)
        names.insert(e.Path.toStdString());
    for (const QStringList* list : {&m_rowSources, &m_tempFiles, &pending})
        for (const QString& source : *list)
            names.insert(source.toStdString());
    return names;
}

} // namespace mc::app
