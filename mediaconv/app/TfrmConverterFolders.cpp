// TfrmConverter: whole folders. A dropped folder, one on the command line or one chosen with
// "添加文件夹" adds the media files under it (MediaFolder: name order, no hidden files, no link
// out of the folder or in a loop), asking first when there are more than 10,000. The files are
// added a few at a time from the event loop, so that the window answers while a large folder
// comes in; with "保持文件夹结构" each output goes into its source's folder under the output
// folder.
#include "TfrmConverter.h"

#include "MediaFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace mc::app {

namespace {
constexpr size_t kAskAbove = 10000;
// The longest the window spends adding before it lets the event loop run.
constexpr qint64 kAddSliceMs = 40;
} // namespace

void TfrmConverter::btnAddFolderClick() {
    const QString folder = PickFolder();
    if (folder.isEmpty())
        return;
    programSettings()->setValue(QStringLiteral("LastOpenFolder"), folder);
    statusBar()->clearMessage();
    m_notAdded = 0;
    if (!AddFolder(folder))
        noteNotAdded(1);
}

bool TfrmConverter::AddFolder(const QString& folder) {
    const std::string root = folder.toStdString();
    mc::settings::FolderWalk walk = mc::settings::WalkMediaFolder(root, kAskAbove);
    if (walk.Truncated) {
        if (!AskYesNo(m_applicationTitle,
                      tr("%1 中有超过 %2 个媒体文件, 全部添加吗?").arg(folder).arg(kAskAbove)))
            return false;
        walk = mc::settings::WalkMediaFolder(root, SIZE_MAX);
    }
    if (walk.Files.empty()) {
        logNote(QStringLiteral("***") + tr("%1 中没有媒体文件").arg(folder), true);
        return false;
    }
    const bool keepTree = chkKeepTree->isChecked();
    for (mc::settings::FolderFile& f : walk.Files)
        m_folderQueue.push_back({QString::fromStdString(f.Path),
                                 keepTree ? QString::fromStdString(f.RelativeFolder) : QString()});
    m_folderTotal += int(walk.Files.size());
    if (!m_folderTimer) {
        m_folderTimer = new QTimer(this);
        m_folderTimer->setSingleShot(true);
        connect(m_folderTimer, &QTimer::timeout, this, &TfrmConverter::addFromFolderQueue);
    }
    m_folderTimer->start(0);
    return true;
}

bool TfrmConverter::FolderAddPending() const {
    return !m_folderQueue.empty();
}

void TfrmConverter::addFromFolderQueue() {
    // A batch that runs takes no file; the rest waits for its end.
    if (m_batch.Running() || m_closing)
        return;
    QElapsedTimer slice;
    slice.start();
    guarded([&]() {
        while (!m_folderQueue.empty() && slice.elapsed() < kAddSliceMs) {
            const QueuedFile next = m_folderQueue.front();
            m_folderQueue.pop_front();
            m_addRelativeFolder = next.RelativeFolder;
            if (QFileInfo(next.Path).isDir()) { // handed over while a batch ran
                if (!AddFolder(next.Path))
                    ++m_notAdded;
                continue;
            }
            const int before = lvFiles->rowCount();
            AddFiles(next.Path);
            m_addRelativeFolder.clear();
            if (lvFiles->rowCount() == before)
                ++m_notAdded;
        }
    });
    m_addRelativeFolder.clear();
    const int done = m_folderTotal - int(m_folderQueue.size());
    if (!m_folderQueue.empty()) {
        statusBar()->showMessage(tr("正在添加文件夹中的文件: %1/%2").arg(done).arg(m_folderTotal));
        m_folderTimer->start(0);
        return;
    }
    statusBar()->showMessage(
        m_notAdded > 0
            ? tr("已添加 %1 个文件, %2 个文件未添加").arg(done - m_notAdded).arg(m_notAdded)
            : tr("已添加 %1 个文件").arg(done));
    m_folderTotal = 0;
}

void TfrmConverter::TakeHandedOverFiles(const QStringList& files) {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (files.isEmpty())
        return;
    if (!m_batch.Running()) {
        DropFiles(files);
        return;
    }
    for (const QString& f : files)
        m_folderQueue.push_back({f, QString()});
    m_folderTotal += int(files.size());
    if (!m_folderTimer) {
        m_folderTimer = new QTimer(this);
        m_folderTimer->setSingleShot(true);
        connect(m_folderTimer, &QTimer::timeout, this, &TfrmConverter::addFromFolderQueue);
    }
    statusBar()->showMessage(tr("正在转换: %1 个文件将在转换结束后添加").arg(files.size()));
}

void TfrmConverter::resumeFolderQueue() {
    if (!m_folderQueue.empty() && m_folderTimer)
        m_folderTimer->start(0);
}

void TfrmConverter::keepInTree(mc::engine::TOutputOptions& out, const QString& source) const {
    if (m_addRelativeFolder.isEmpty())
        return;
    // Outputs beside their sources are in their tree already.
    const QString outFolder = QFileInfo(QString::fromStdString(out.FileName)).absolutePath();
    if (outFolder == QFileInfo(source).absolutePath())
        return;
    out.FileName = mc::settings::OutputInTree(out.FileName, m_addRelativeFolder.toStdString());
    QDir().mkpath(QFileInfo(QString::fromStdString(out.FileName)).absolutePath());
}

} // namespace mc::app
