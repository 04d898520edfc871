#include "JobLists.h"

namespace mc::app {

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
    const QString source = m_rowSources.at(i);
    m_folders.removeAt(i);
    m_outFiles.erase(m_outFiles.begin() + i);
    m_rowSources.removeAt(i);
    if (!m_rowSources.contains(source, Qt::CaseInsensitive)) {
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

} // namespace mc::app
