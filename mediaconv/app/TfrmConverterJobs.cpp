// TfrmConverter: adding files (the open dialog, drops, the probe and the new job's row),
// removing rows and clearing the list.
#include "TfrmConverter.h"

#include "CommandLine.h"
#include "FileListColumns.h"
#include "RowTexts.h"
#include "StatusSummary.h"

#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>

namespace mc::app {

namespace {

QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

QString fileNamePart(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The files of one add (picked or dropped) are known to the batch's names while they are added,
// so that an earlier one's output never takes the name of a later one.
class PendingSources {
public:
    PendingSources(QStringList& pending, const QStringList& files) : m_pending(pending) {
        m_pending = files;
    }
    ~PendingSources() { m_pending.clear(); }
    PendingSources(const PendingSources&) = delete;
    PendingSources& operator=(const PendingSources&) = delete;

private:
    QStringList& m_pending;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Adding files

bool TfrmConverter::loadAVLib() {
    if (FFEncoder->AVLibLoaded())
        return true;
    if (FFEncoder->LoadAVLib(m_components.LibAVFolder.toStdString()))
        return true;
    const QString err = fromUtf8(FFEncoder->LastErrMsg());
    appendLog(err);
    statusBar()->showMessage(err);
    return false;
}

void TfrmConverter::probeAndAddOne(const QString& path, bool& ok) {
    if (m_lists.RowWritingTo(path) >= 0) {
        // Another job will write this file: converting it too would read it while it changes.
        logNote(QStringLiteral("***") +
                    tr("Not added: %1 is the output file of a job in the list.").arg(path),
                true);
        ok = true; // the other files of the same add go on
        return;
    }
    ok = false;
    if (!FFDecoder->LoadFile(path.toStdString())) {
        logNote(QStringLiteral("***File load error: ") + fromUtf8(FFDecoder->LastErrMsg()), true);
        return;
    }
    try {
        m_frmOption->SetDecoderForJob();
        mc::engine::TOutputOptions out = m_frmOption->OutputOptions(batchNames());
        const mc::engine::TInputOptions in = m_frmOption->InputOptions();
        keepInTree(out, path);
        AddJob(in, out);
    } catch (...) {
        FFDecoder->CloseFile();
        throw;
    }
    FFDecoder->CloseFile();
    ok = true;
}

// The names a new job's output must avoid: the outputs of the jobs in the list (the same source
// added twice would otherwise have two tasks write one file), and every source of the list and of
// the files being added (a source is never written while it is read).
const std::set<std::string>& TfrmConverter::batchNames() const {
    return m_lists.TakenNames(m_pendingSources);
}

void TfrmConverter::AddFiles(const std::optional<QString>& path) {
    ensureOptionDialog(true);
    if (!loadAVLib())
        return;
    bool ok = false;
    if (path) {
        probeAndAdd(*path, ok);
        return;
    }
    const QStringList files = PickFiles();
    if (!files.isEmpty())
        programSettings()->setValue(QStringLiteral("LastOpenFolder"),
                                    QFileInfo(files.first()).absolutePath());
    const PendingSources pending(m_pendingSources, files);
    for (int i = 0; i < files.size(); ++i) {
        probeAndAdd(files.at(i), ok);
        if (!ok) {
            noteNotAdded(int(files.size()) - i);
            break;
        }
    }
}

QSettings* TfrmConverter::programSettings() {
    if (!m_settings) {
        m_settings = m_components.ProgramSettingsFile.isEmpty()
                         ? std::make_unique<QSettings>()
                         : std::make_unique<QSettings>(m_components.ProgramSettingsFile,
                                                       QSettings::IniFormat);
    }
    return m_settings.get();
}

QString TfrmConverter::LastOpenFolder() const {
    return const_cast<TfrmConverter*>(this)
        ->programSettings()
        ->value(QStringLiteral("LastOpenFolder"))
        .toString();
}

void TfrmConverter::AddJob(const mc::engine::TInputOptions& in,
                           const mc::engine::TOutputOptions& out) {
    // The decoder has the source open and probed: the task takes that open over, so the run
    // does not open and probe the file again.
    const int64_t duration = FFDecoder->Duration();
    const int64_t size = FFDecoder->FileSize();
    const int task = FFEncoder->AddOpenedTask(in, FFDecoder->TakeOpenedSource());
    if (task < 0) {
        logNote(tr("***文件打开错误 error: ") + fromUtf8(FFEncoder->LastErrMsg()), true);
        return;
    }
    if (FFEncoder->SetOutput(task, out) < 0) {
        const QString err = fromUtf8(FFEncoder->LastErrMsg());
        FFEncoder->RemoveTask(task);
        logNote(tr("***无法继续转, error: ") + err, true);
        return;
    }
    appendJobRow(in, out, SourceDurationText(duration), SourceSizeText(size));
    logNote(tr("***文件已添加到转换列表."), false);
    applyEvent(ButtonEvent::JobAdded);
    saveJobListSoon();
}

int TfrmConverter::appendJobRow(const mc::engine::TInputOptions& in,
                                const mc::engine::TOutputOptions& out, const QString& durationText,
                                const QString& sizeText) {
    const QString source = fromUtf8(in.FileName);
    const QString output = fromUtf8(out.FileName);
    const int row = lvFiles->rowCount();
    lvFiles->insertRow(row);
    const QString texts[kColumns] = {fileNamePart(source),
                                     durationText,
                                     sizeText,
                                     fileNamePart(output),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString()};
    for (int c = 0; c < kColumns; ++c)
        setCell(row, c, texts[c]);
    m_batch.Append();
    m_commandLines.append(fromUtf8(mc::engine::FfmpegCommandLine(in, out)));
    m_records.push_back({in, out});
    lvFiles->item(row, 0)->setToolTip(source);
    lvFiles->item(row, 3)->setToolTip(output);
    m_lists.Append(source, output);
    return row;
}

void TfrmConverter::btnAddClick() {
    m_summary->Clear();
    m_notAdded = 0;
    guarded([this]() { AddFiles(); });
}

void TfrmConverter::DropFiles(const QStringList& paths) {
    m_summary->Clear();
    m_notAdded = 0;
    // While the batch runs the encoder takes no new job; after its end it does again.
    if (m_batch.Running()) {
        ShowMessage(QMessageBox::Critical, m_applicationTitle,
                    tr("正在转换, 请在转换结束后再添加文件"));
        return;
    }
    guarded([this, &paths]() {
        const PendingSources pending(m_pendingSources, paths);
        for (const QString& p : paths) {
            // A folder adds the media files under it (after the files of the drop).
            if (QFileInfo(p).isDir()) {
                if (!AddFolder(p))
                    noteNotAdded(1);
                continue;
            }
            const int before = lvFiles->rowCount();
            AddFiles(p);
            if (lvFiles->rowCount() == before)
                noteNotAdded(1);
        }
    });
}

void TfrmConverter::btnRemoveClick() {
    const QList<QTableWidgetSelectionRange> sel = lvFiles->selectedRanges();
    if (sel.isEmpty())
        return;
    const int i = sel.first().topRow();
    guarded([this, i]() {
        FFEncoder->RemoveTask(i);
        m_lists.RemoveAt(i);
        m_batch.Remove(i);
        if (i < m_commandLines.size())
            m_commandLines.removeAt(i);
        if (i < int(m_records.size()))
            m_records.erase(m_records.begin() + i);
        lvFiles->removeRow(i);
        applyEvent(ButtonEvent::Remove, lvFiles->rowCount() > 0);
        saveJobList();
    });
}

void TfrmConverter::btnClearClick(QObject* sender) {
    guarded([this, sender]() {
        FFEncoder->ClearTasks();
        const bool keepSources = sender && sender->property("tag").toInt() == 666;
        m_lists.Clear(keepSources);
        m_batch.Reset(0);
        m_commandLines.clear();
        m_records.clear();
        lvFiles->setRowCount(0);
        applyEvent(ButtonEvent::Clear);
        saveJobList();
    });
}

} // namespace mc::app
