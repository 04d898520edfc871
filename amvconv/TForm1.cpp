/*
 * Lists the video files dropped on a window, starts a worker thread for each, shows how they fare
 * and then copies the results to a removable drive. WMDropFiles makes the row and the worker; the
 * worker's queued signals bring status, size box requests and its end back to the GUI thread,
 * where rows are found by an id kept in the item. RunningCount keeps the clear and copy buttons
 * disabled while conversions run. The copy is a CopyJob with its own progress and question boxes.
 * Once m_closing is set, new conversions are refused while stopAll cancels, waits and deletes.
 */
#include "TForm1.h"
#include "ui_TForm1.h"

#include "AmvTexts.h"
#include "CopyJob.h"
#include "RemovableDrives.h"
#include "TExtractThread.h"
#include "UpdateCheck.h"
#include "WebPanel.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using amv::CopyJob;

namespace {

const QColor kDoneColour(0, 128, 0);
const QColor kFailedColour(255, 0, 0);

// The local files among dropped addresses, in the order given.
QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Addresses that are not local are left out without a message: one file and one http link give
    // one path, and links alone give an empty list, for which the drag handlers do not accept the
    // drag.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
    }
    return paths;
}

// Sizes as the user reads them: whole KB below 1 MB, else whole MB.
QString sizeText(qint64 bytes) {
    // Both divisions round down: 1,048,575 bytes read as 1023 KB, 1,572,864 as 1 MB and 500 as 0
    // KB.
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(bytes / 1048576);
}

} // namespace

TForm1::TForm1(AmvConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), ui(std::make_unique<Ui::TForm1>()) {
    buildWindow();
    FormCreate();
}

TForm1::~TForm1() {
    // After a normal close this second pass finds nothing left to stop. It matters when the window
    // is destroyed without closeEvent having run, since the threads must end before the members
    // are gone.
    stopAll();
}

void TForm1::buildWindow() {
    ui->setupUi(this);
    setWindowTitle(tr("Tovalo视频转amv转换器 %1").arg(amv::kProgramVersion));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Designer gives font sizes in points; the hint is sized in pixels.
    QFont hintFont = ui->Label1->font();
    hintFont.setPixelSize(21);
    ui->Label1->setFont(hintFont);
    ui->btnClear->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    ui->btnCopy->setIcon(style()->standardIcon(QStyle::SP_DriveFDIcon));
    ui->cbb1->addItems(amv::kScreenSizes);
    ui->cbb1->setCurrentText(amv::kDefaultScreenSize);
    QHeaderView* header = ui->lstVideo->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->resizeSection(ColSource, 150);
    header->resizeSection(ColNewPath, 400);
    header->resizeSection(ColStatus, 100);

    connect(ui->btnClear, &QPushButton::clicked, this, &TForm1::btnClearClick);
    connect(ui->btnCopy, &QPushButton::clicked, this, &TForm1::btnCopyClick);
    connect(ui->cmbUpan, &QComboBox::currentTextChanged, ui->cmbUpan, [this](const QString& text) {
        ui->cmbUpan->setToolTip(text.isEmpty() ? tr("复制到这个播放器磁盘") : text);
    });
}

void TForm1::FormCreate() {
    ui->EmbeddedWB1->navigate(m_config.webPage);

    wbpdt1 = new amv::UpdateCheck(amv::kProgramVersion, this);
    connect(wbpdt1, &amv::UpdateCheck::newerVersionAvailable, this, [](const QString& version) {
        std::fprintf(stderr, "amvconv: version %s is available\n", qUtf8Printable(version));
    });
    wbpdt1->start(m_config.updateAddress);

    if (m_config.ffmpegPath.isEmpty())
        std::fprintf(stderr, "amvconv: no ffmpeg program found next to amvconv or on the PATH; "
                             "conversions will fail\n");

    fillDriveList();
    if (ui->cmbUpan->count() > 0)
        ui->cmbUpan->setCurrentIndex(0);
}

void TForm1::fillDriveList() {
    if (!m_config.mounts)
        return;
    int widest = 0;
    for (const amv::RemovableDrive& drive : amv::listRemovableDrives(*m_config.mounts)) {
        // The mount point is kept as the item's data, and btnCopyClick takes its target from
        // there, not from the text shown. With no drive the box stays empty, its index is -1 and
        // the copy is refused.
        ui->cmbUpan->addItem(drive.text, drive.mountPoint);
        ui->cmbUpan->setItemData(ui->cmbUpan->count() - 1, drive.text, Qt::ToolTipRole);
        widest = qMax(widest, ui->cmbUpan->fontMetrics().horizontalAdvance(drive.text));
    }
    // Mount points are long; the open list shows them whole even though the box is narrow.
    ui->cmbUpan->view()->setMinimumWidth(widest + 40);
}

void TForm1::setButtonsEnabled(bool enabled) {
    ui->btnClear->setEnabled(enabled);
    ui->btnCopy->setEnabled(enabled);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    WMDropFiles(paths);
}

void TForm1::WMDropFiles(const QStringList& paths) {
    if (m_closing)
        return;
    // Finished workers are deleted through deleteLater, which turns their QPointers null; the dead
    // entries are swept out here so that the list does not grow with every drop.
    m_workers.removeIf([](const QPointer<TExtractThread>& w) { return w.isNull(); });
    for (const QString& path : paths) {
        setButtonsEnabled(false);
        // Raised before start(), so the count already includes this file when its worker lowers it
        // again; a quick worker could otherwise bring it below the number still running.
        ++RunningCount;

        const int row = ui->lstVideo->rowCount();
        ui->lstVideo->insertRow(row);
        // Ids are not reused, unlike row numbers: three files get ids 0 to 2, and after a clear
        // the next file sits in row 0 with id 3. A late signal from an old worker therefore cannot
        // change a new file's row.
        const int listItem = m_nextListItem++;
        auto* caption = new QTableWidgetItem(QFileInfo(path).fileName());
        caption->setData(Qt::UserRole, listItem);
        caption->setToolTip(path);
        ui->lstVideo->setItem(row, ColSource, caption);
        ui->lstVideo->setItem(row, ColNewPath, new QTableWidgetItem(QString()));
        auto* status = new QTableWidgetItem(amv::Translated(amv::kStatusWaiting));
        status->setData(Qt::UserRole, amv::kStatusWaiting);
        ui->lstVideo->setItem(row, ColStatus, status);

        // The screen size is read now, so a later change in the box affects later drops and not
        // this file. The signals are connected before start() so that none is lost, and queued so
        // that the slots run on the GUI thread, where widgets must be handled.
        auto* worker =
            new TExtractThread(m_config.ffmpegPath, path, listItem, ui->cbb1->currentText());
        m_workers.append(worker);
        connect(worker, &TExtractThread::statusChanged, this, &TForm1::onStatusChanged,
                Qt::QueuedConnection);
        connect(worker, &TExtractThread::sizeBoxRequested, this, &TForm1::queueSizeBox,
                Qt::QueuedConnection);
        connect(worker, &TExtractThread::conversionEnded, this, &TForm1::onConversionEnded,
                Qt::QueuedConnection);
        connect(worker, &QThread::finished, worker, &QObject::deleteLater, Qt::QueuedConnection);
        worker->start();
    }
    ui->lstVideo->scrollToBottom();
}

// Looks the row up by its id. If the row has been cleared, the loop runs out and the report is
// dropped. The untranslated status must be stored before the colouring call, which reads it back,
// as btnCopyClick does later.
void TForm1::onStatusChanged(int listItem, const QString& status, const QString& newPath) {
    for (int row = 0; row < ui->lstVideo->rowCount(); ++row) {
        if (ui->lstVideo->item(row, ColSource)->data(Qt::UserRole).toInt() != listItem)
            continue;
        ui->lstVideo->item(row, ColStatus)->setText(amv::Translated(status));
        ui->lstVideo->item(row, ColStatus)->setData(Qt::UserRole, status);
        ui->lstVideo->item(row, ColNewPath)->setText(newPath);
        ui->lstVideo->item(row, ColNewPath)->setToolTip(newPath);
        lstVideoCustomDrawSubItem(row);
        return;
    }
}

// Colours the new path, not the status itself. For a status other than done or failed, the empty
// variant removes any colour set earlier and the cell returns to its default.
void TForm1::lstVideoCustomDrawSubItem(int row) {
    // The status shown may be translated; the one kept in the item is the program's own text.
    const QString status = ui->lstVideo->item(row, ColStatus)->data(Qt::UserRole).toString();
    QTableWidgetItem* item = ui->lstVideo->item(row, ColNewPath);
    if (status == amv::kStatusDone)
        item->setForeground(kDoneColour);
    else if (status == amv::kStatusFailed)
        item->setForeground(kFailedColour);
    else
        item->setData(Qt::ForegroundRole, QVariant());
}

void TForm1::onConversionEnded() {
    // Counted on this thread, so a drop handled after the worker's last decrement (which
    // raised the count again) keeps the buttons disabled.
    if (RunningCount == 0 && !m_closing)
        setButtonsEnabled(true);
}

void TForm1::queueSizeBox(TExtractThread* worker) {
    // The request may arrive after the window stopped and deleted its workers; only a worker
    // still owned by the window is touched.
    const bool owned =
        std::any_of(m_workers.cbegin(), m_workers.cend(),
                    [worker](const QPointer<TExtractThread>& w) { return w == worker; });
    if (!owned || m_closing)
        return;
    m_boxQueue.append(worker);
    showNextSizeBox();
}

void TForm1::showNextSizeBox() {
    if (m_sizeBox || m_closing)
        return;
    while (!m_boxQueue.isEmpty()) {
        QPointer<TExtractThread> worker = m_boxQueue.takeFirst();
        if (!worker || worker->isCancelled())
            continue;
        // One box at a time: the next worker's box appears when this one is dismissed, and
        // each conversion starts as its box closes.
        auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), worker->SizeText,
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("sizeBox"));
        box->button(QMessageBox::Ok)->setText(tr("确定"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the rest happens here when the box closes. The box still
        // exists while it emits finished, so m_sizeBox is set to null by hand; otherwise
        // showNextSizeBox could take it for an open box and stop the queue. The zero timer lets
        // this box finish closing before the next one opens.
        connect(box, &QDialog::finished, this, [this, worker]() {
            if (worker)
                worker->sizeBoxDismissed();
            m_sizeBox = nullptr;
            QTimer::singleShot(0, this, &TForm1::showNextSizeBox);
        });
        m_sizeBox = box;
        box->open();
        return;
    }
}

void TForm1::btnClearClick() {
    if (RunningCount > 0)
        return;
    ui->lstVideo->setRowCount(0);
}

void TForm1::btnCopyClick() {
    if (ui->cmbUpan->currentIndex() < 0 || m_copyJob)
        return;
    const QString target = ui->cmbUpan->currentData().toString();

    QStringList sources;
    // Takes the rows that have a new path and are not marked as failed. The comparison uses the
    // untranslated status in the item's data, since the visible text depends on the language.
    for (int row = 0; row < ui->lstVideo->rowCount(); ++row) {
        const QString path = ui->lstVideo->item(row, ColNewPath)->text();
        if (ui->lstVideo->item(row, ColStatus)->data(Qt::UserRole).toString() !=
                amv::kStatusFailed &&
            !path.isEmpty())
            sources.append(path);
    }
    if (sources.isEmpty())
        return;

    auto* job = new CopyJob(sources, target, this);
    m_copyJob = job;

    auto* progress = new QProgressDialog(this);
    progress->setObjectName(QStringLiteral("copyProgress"));
    progress->setWindowTitle(tr("复制到amv播放器"));
    progress->setLabelText(tr("正在准备复制到 %1").arg(target));
    progress->setCancelButtonText(tr("取消"));
    // Progress is shown in thousandths because the dialog counts in int and byte totals may not
    // fit: 1,572,864 of 3,145,728 bytes gives 500.
    progress->setRange(0, 1000);
    // Reaching 1000 must not hide the dialog by itself, as the job has yet to report its outcome;
    // onCopyFinished closes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setMinimumWidth(420);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowModality(Qt::WindowModal);
    m_copyProgress = progress;
    connect(progress, &QProgressDialog::canceled, job, &CopyJob::cancel);

    // What the progress dialog shows: the file at hand and the bytes of all files.
    struct Shown {
        QString name;
        qint64 done = 0;
        qint64 total = 0;
    };
    auto shown = std::make_shared<Shown>();
    auto refresh = [this, shown]() {
        if (!m_copyProgress || shown->name.isEmpty())
            return;
        m_copyProgress->setValue(shown->total > 0 ? int(shown->done * 1000 / shown->total) : 0);
        m_copyProgress->setLabelText(
            tr("正在复制 %1\n%2 / %3")
                .arg(shown->name, sizeText(shown->done), sizeText(shown->total)));
    };
    auto showFile = [shown, refresh](const QString& name) {
        shown->name = name;
        refresh();
    };
    connect(
        job, &CopyJob::fileStarted, this,
        [showFile](int, const QString& name, qint64) { showFile(name); }, Qt::QueuedConnection);
    // Connected ahead of askReplace: slots are called in the order of connection, so the dialog
    // already names the file when the question opens.
    connect(job, &CopyJob::replaceQuestion, this, showFile, Qt::QueuedConnection);
    connect(
        job, &CopyJob::progress, this,
        [shown, refresh](qint64 done, qint64 total) {
            shown->done = done;
            shown->total = total;
            refresh();
        },
        Qt::QueuedConnection);
    connect(job, &CopyJob::replaceQuestion, this, &TForm1::askReplace, Qt::QueuedConnection);
    connect(
        job, &CopyJob::finished, this,
        [this](CopyJob::Outcome outcome, const QString& error) {
            onCopyFinished(int(outcome), error);
        },
        Qt::QueuedConnection);

    progress->open();
    emit copyJobCreated(job);
    job->start();
}

void TForm1::askReplace(const QString& fileName) {
    CopyJob* job = m_copyJob;
    if (!job)
        return;
    QWidget* owner = m_copyProgress ? static_cast<QWidget*>(m_copyProgress) : this;
    auto* box = new QMessageBox(
        QMessageBox::Question, tr("替换文件"),
        tr("播放器上已有文件“%1”。\n要替换它吗？").arg(fileName),
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel, owner);
    box->setObjectName(QStringLiteral("replaceBox"));
    box->button(QMessageBox::Yes)->setText(tr("替换"));
    box->button(QMessageBox::YesToAll)->setText(tr("全部替换"));
    box->button(QMessageBox::No)->setText(tr("跳过"));
    box->button(QMessageBox::Cancel)->setText(tr("取消"));
    // Enter skips the file rather than overwriting it, and Escape counts as Cancel. The default
    // branch below turns anything but the other three buttons into a Cancel answer.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPointer<CopyJob> guarded(job);
    connect(box, &QMessageBox::finished, this, [box, guarded]() {
        if (!guarded)
            return;
        switch (box->standardButton(box->clickedButton())) {
        case QMessageBox::Yes:
            guarded->answerReplace(CopyJob::ReplaceAnswer::Yes);
            break;
        case QMessageBox::YesToAll:
            guarded->answerReplace(CopyJob::ReplaceAnswer::YesToAll);
            break;
        case QMessageBox::No:
            guarded->answerReplace(CopyJob::ReplaceAnswer::No);
            break;
        default:
            guarded->answerReplace(CopyJob::ReplaceAnswer::Cancel);
            break;
        }
    });
    box->open();
}

void TForm1::onCopyFinished(int outcome, const QString& errorText) {
    if (m_copyProgress)
        m_copyProgress->close();
    if (m_copyJob)
        m_copyJob->deleteLater();
    // deleteLater() leaves the job alive until control returns to the event loop, so the pointer
    // is cleared now; a new copy would otherwise be refused until then.
    m_copyJob = nullptr;
    if (CopyJob::Outcome(outcome) == CopyJob::Outcome::Failed && !m_closing) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, tr("复制失败"), errorText, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("copyErrorBox"));
        box->button(QMessageBox::Ok)->setText(tr("确定"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    }
}

bool TForm1::FormCloseQuery() {
    QMessageBox box(QMessageBox::Question, windowTitle(), tr("确定退出吗?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("closeBox"));
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
    box.setDefaultButton(QMessageBox::No);
    // exec() runs its own event loop, so worker reports are still handled while the question is
    // open. Any result but Yes keeps the window open.
    return box.exec() == QMessageBox::Yes;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closing = true;
    stopAll();
    event->accept();
}

void TForm1::stopAll() {
    m_closing = true;
    // Cancelling all workers before waiting for any lets them wind down side by side, so the wait
    // lasts about as long as the slowest one needs, not the sum of them.
    for (const QPointer<TExtractThread>& worker : std::as_const(m_workers)) {
        if (worker)
            worker->cancel();
    }
    // The queue is emptied before the open box is closed, so no further box follows. Closing runs
    // the box's finished handler, which calls sizeBoxDismissed() ahead of the wait below, on a
    // worker that has already been told to cancel.
    m_boxQueue.clear();
    if (m_sizeBox)
        m_sizeBox->close();
    if (m_copyJob)
        m_copyJob->cancel();
    for (const QPointer<TExtractThread>& worker : std::as_const(m_workers)) {
        if (worker)
            worker->wait();
    }
    delete m_copyJob.data(); // waits for its thread
    if (m_copyProgress)
        m_copyProgress->close();
    if (!m_workers.isEmpty()) {
        // The threads have ended, so the objects can be deleted directly instead of through
        // deleteLater(); destroying a QObject also drops the events still posted to it.
        for (const QPointer<TExtractThread>& worker : std::as_const(m_workers))
            delete worker.data();
        m_workers.clear();
    }
}
