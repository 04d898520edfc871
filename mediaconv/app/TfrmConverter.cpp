#include "TfrmConverter.h"

#include "AboutBox.h"
#include "AppIcon.h"
#include "CommandLine.h"
#include "DesktopNotice.h"
#include "FileListColumns.h"
#include "LogFollower.h"
#include "PresetItemDelegate.h"
#include "PresetNames.h"
#include "ProgramPaths.h"
#include "ProgramVersion.h"
#include "ProgressItemDelegate.h"
#include "RowTexts.h"
#include "StatusSummary.h"
#include "WebLink.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cfenv>
#include <exception>

#ifndef MC_SITE_URL
#define MC_SITE_URL ""
#endif
#ifndef MC_WEBPAGE_URL
#define MC_WEBPAGE_URL ""
#endif
#ifndef MC_UPDATE_URL
#define MC_UPDATE_URL ""
#endif

namespace mc::app {

namespace {

const char* const kProgramVersion = MC_VERSION;
// The window's client area at its smallest (and first) size.
constexpr int kDesignWidth = 839;
constexpr int kDesignHeight = 407;

// The file dialog's filter in Qt's form, one entry per description; patterns in both cases
// because the file system is case sensitive here.
QStringList qtNameFilters(const QString& filter) {
    // The input alternates description and pattern list, separated by '|'. "Audio
    // Files|*.MP3;*.WAV;" becomes "Audio Files (*.MP3 *.mp3 *.WAV *.wav)". The empty part after
    // the last ';' is skipped, a pattern without capitals such as "*.*" is listed once, and a
    // description without a pattern list at the end is ignored.
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            if (p.toLower() != p)
                patterns << p.toLower();
        }
        out << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' ')));
    }
    return out;
}

QPixmap makeDeleteGlyph() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xD3, 0x2F, 0x2F), 2.6, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
    p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    return pm;
}

} // namespace

const QString& TfrmConverter::OpenDialogFilter() {
    // Pairs of description and patterns, the form that qtNameFilters splits. A new extension has
    // to be added both to the combined first entry and to the entry of its own kind.
    static const QString filter = QStringLiteral(
        "Video/Audio/Picture "
        "Files|*.3GP;*.H64;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*."
        "NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.MXF;*.WEBM;*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*."
        "M4A;*."
        "MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.OPUS;*.RA;*.TTA;*.WAV;*.WMA;*.BMP;*.GIF;*.JPEG;*"
        "."
        "JPG;*.PNG;*.WEBP;|Video "
        "Files|*.3GP;*.H64;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*."
        "NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.MXF;*.WEBM;|Audio "
        "Files|*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*."
        "OPUS;*.RA;*.TTA;*.WAV;*.WMA;|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;*.WEBP;|All "
        "Files|*.*");
    return filter;
}

TfrmConverter::TfrmConverter(Components components, QWidget* parent)
    : QMainWindow(parent), m_components(std::move(components)) {
    // These are borrowed pointers for short access; m_components owns the objects and has to keep
    // them for as long as the window uses them.
    FFEncoder = m_components.Encoder.get();
    FFDecoder = m_components.Decoder.get();
    FFLogger = m_components.Logger.get();
    FormCreate();
}

void TfrmConverter::FormCreate() {
    setObjectName(QStringLiteral("frmConverter"));

    ShowMessage = [this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
        box.exec();
    };
    PickFiles = [this]() {
        const QStringList filters = qtNameFilters(OpenDialogFilter());
        QString selected = filters.value(0);
        return QFileDialog::getOpenFileNames(this, QString(), LastOpenFolder(),
                                             filters.join(QStringLiteral(";;")), &selected);
    };
    PickFolder = [this]() {
        return QFileDialog::getExistingDirectory(this, QString(), LastOpenFolder());
    };
    OpenWithShell = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    HasPlayerFor = [](const QString& path) {
        // The shell's opener starts without waiting and cannot tell that nothing plays the
        // file; the desktop's table of default programs can.
        const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), mime});
        if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit ||
            query.exitCode() != 0)
            return true; // cannot tell: let the opener try and report
        return !query.readAllStandardOutput().trimmed().isEmpty();
    };
    AskYesNo = [this](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        this);
        box.setObjectName(QStringLiteral("askBox"));
        box.button(QMessageBox::Yes)->setText(tr("是"));
        box.button(QMessageBox::No)->setText(tr("否"));
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    // The notice's action opens the output folder, as the button of the same name does.
    auto* notice = new DesktopNotice(this);
    NotifyDesktop = [this, notice](const QString& summary, const QString& body) {
        return notice->Notify(summary, body, tr("打开文件夹"), [this]() { btnOpenClick(); });
    };
    m_clock.start();
    if (!m_components.JobListFile.isEmpty()) {
        m_jobStore = std::make_unique<JobListStore>(m_components.JobListFile);
        // A second program started anyway keeps its list to itself, unsaved.
        if (!m_jobStore->Lock())
            m_jobStore.reset();
    }

    createControls();
    setUpUnattended();

    // 1. The update check: with no address configured no request is made.
    m_net = new QNetworkAccessManager(this);
    const QString updateUrl = QStringLiteral(MC_UPDATE_URL);
    if (!updateUrl.isEmpty()) {
        QNetworkReply* reply = m_net->get(QNetworkRequest(QUrl(updateUrl)));
        connect(reply, &QNetworkReply::finished, this, [this, reply]() {
            reply->deleteLater();
            const QString latest = QString::fromUtf8(reply->read(64)).trimmed();
            if (reply->error() == QNetworkReply::NoError && !latest.isEmpty() &&
                latest != QLatin1String(kProgramVersion))
                statusBar()->showMessage(tr("有新版本: %1").arg(latest.left(32)));
        });
    }
    // 3. The web panel.
    startWebPanel();
    // 4, 5. Application title and the site base address of the web-site link.
    m_siteBase = QStringLiteral(MC_SITE_URL);
    while (m_siteBase.endsWith(QLatin1Char('/')))
        m_siteBase.chop(1);
    const QString host = SiteHostName(m_siteBase);
    m_applicationTitle = tr("Tovalo专家版 %1").arg(QLatin1String(kProgramVersion));
    if (!host.isEmpty())
        m_applicationTitle += QStringLiteral(" - ") + host + QLatin1Char(' ');
    // 6. The job lists are m_lists. 7. The open dialog is built at each use (PickFiles).
    // 8. Floating-point exceptions stay masked for the whole process.
    fedisableexcept(FE_ALL_EXCEPT);
    // 9, 10. The preset keys, and the delete glyph (image 0 of il1).
    il1 = {makeDeleteGlyph()};
    FDeleteGraphic = il1.at(0);
    // 11, 12. Drops on the list go through eventFilter (AppMessage).
    lvFiles->setAcceptDrops(true);
    lvFiles->viewport()->setAcceptDrops(true);
    lvFiles->viewport()->installEventFilter(this);

    m_hookIcon = AppIconImage(32);

    FFEncoder->OnProgress = [this](const ProgressEvent& e) { FFEncoderProgress(e); };
    FFEncoder->OnTerminate = [this](const TerminateEvent& e) { FFEncoderTerminate(e); };
    FFEncoder->OnVideoInputHook = [this](int task, VideoHookFrame& f) {
        FFEncoderVideoInputHook(task, f);
    };
    FFEncoder->OnVideoOutputHook = [this](int task, VideoHookFrame& f) {
        FFEncoderVideoOutputHook(task, f);
    };
    FFEncoder->OnAudioOutputHook = [this](AudioHookFrame& f) { FFEncoderAudioOutputHook(f); };
    FFEncoder->BindEvents();
    FFLogger->Bind([this](const std::string& line) { FFLoggerLog(line); });

    addAboutEntry();
    restoreWindowGeometry();

    applyEvent(ButtonEvent::ProgramStart);
    btnAdd->setFocus();
}

// Appends to PopupMenu1, so it has to run after createControls has made that menu.
void TfrmConverter::addAboutEntry() {
    N3 = PopupMenu1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    mnuAbout = PopupMenu1->addAction(tr("关于"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    mnuAbout->setShortcut(QKeySequence::HelpContents);
    mnuAbout->setShortcutContext(Qt::WindowShortcut);
    addAction(mnuAbout); // F1 works without the menu
    connect(mnuAbout, &QAction::triggered, this, &TfrmConverter::mnuAboutClick);
}

void TfrmConverter::mnuAboutClick() {
    ShowAbout(this);
}

namespace {
const char* const kWindowGeometryKey = "Geometry/MainWindow";
const char* const kOptionDialogGeometryKey = "Geometry/OptionDialog";
} // namespace

void TfrmConverter::restoreWindowGeometry() {
    const QByteArray saved =
        programSettings()->value(QLatin1String(kWindowGeometryKey)).toByteArray();
    // Without a saved geometry the window keeps the designed size that createControls gave it.
    if (!saved.isEmpty())
        restoreGeometry(saved);
}

void TfrmConverter::saveWindowGeometry() {
    programSettings()->setValue(QLatin1String(kWindowGeometryKey), saveGeometry());
    programSettings()->sync();
}

bool TfrmConverter::executeOptionDialog() {
    QWidget* dialog = m_frmOption->DialogWidget();
    const QByteArray saved =
        programSettings()->value(QLatin1String(kOptionDialogGeometryKey)).toByteArray();
    // An earlier geometry is put back only while the dialog is hidden, so one that is already open
    // does not jump. After Execute the geometry is stored whatever the answer was, so a cancelled
    // dialog also keeps its new size.
    if (dialog && !saved.isEmpty() && !dialog->isVisible())
        dialog->restoreGeometry(saved);
    const bool ok = m_frmOption->Execute();
    if (dialog) {
        programSettings()->setValue(QLatin1String(kOptionDialogGeometryKey),
                                    dialog->saveGeometry());
        programSettings()->sync();
    }
    return ok;
}

void TfrmConverter::createControls() {
    setupUi(this);
    setWindowIcon(AppIcon());
    // The designed face at the size the desktop chose for its text.
    QFont face = client->font();
    face.setPointSizeF(QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF()
                                                             : 9.0);
    client->setFont(face);
    // The name the Default preset gets in a new preset file.
    cbbOption->setPlaceholderText(QCoreApplication::translate("mc::TfrmOption", "默认模版"));

    // Buttons keep their designed sizes; a text longer than the button (another language, a
    // larger font) widens it.
    for (QPushButton* b : {btnAdd, btnAddFolder, btnStart, btnStop, btnPause, btnResume, btnExit,
                           btnSetting, btnWebSite, btnClear, btnRemove})
        b->setFixedSize(
            std::max(b->minimumWidth(), b->fontMetrics().horizontalAdvance(b->text()) + 12),
            b->minimumHeight());
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnOpen->setFixedWidth(
        std::max(75, btnOpen->fontMetrics().horizontalAdvance(btnOpen->text()) + 6 + 14));

    m_presetDelegate = new PresetItemDelegate(&FDeleteGraphic, &FDeleteRect, cbbOption);
    cbbOption->setItemDelegate(m_presetDelegate);
    cbbOption->view()->setMinimumWidth(160);
    cbbOption->view()->viewport()->installEventFilter(this);

    const int widths[] = {105, 68, 74, 157, 62, 42, 84, 74, 120};
    for (int c = 0; c < kColumns; ++c)
        lvFiles->setColumnWidth(c, widths[c]);
    lvFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvFiles->setItemDelegateForColumn(kColProgress, new ProgressItemDelegate(lvFiles));
    {
        // The selection stays visible when the list loses the focus.
        QPalette pal = lvFiles->palette();
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        lvFiles->setPalette(pal);
    }

    // Label1 stands under the check box's text.
    Label1->setContentsMargins(17, 0, 0, 0);
    lblAfterBatch->setContentsMargins(0, 0, 4, 0);
    grpOption->setFixedSize(grpOption->sizeHint().expandedTo(QSize(194, 76)));

    // The hidden radio groups answer with their item's index. The priority of new jobs stays at
    // its default; the log level is what the logger is told.
    auto buttonGroup = [](QGroupBox* box) {
        auto* group = new QButtonGroup(box);
        const QList<QRadioButton*> buttons =
            box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < buttons.size(); ++i)
            group->addButton(box->findChild<QRadioButton*>(
                                 QStringLiteral("%1_%2").arg(box->objectName()).arg(i)),
                             i);
        return group;
    };
    grpPriorityItems = buttonGroup(grpPriority);
    grpLogLevelItems = buttonGroup(grpLogLevel);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({mnuAdd, mnuRemove, mnuClear});
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addActions({mnuPlay, mnuOpenFolder});
    N2 = PopupMenu1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    PopupMenu1->addActions({mnuCopyCommand, mnuShowLog});
    addAction(mnuShowLog); // the shortcut works without the menu

    // The log panel: the lines of mmoLog, following new ones; docked below the list or floating.
    dockLog = new QDockWidget(tr("日志"), this);
    dockLog->setObjectName(QStringLiteral("dockLog"));
    mmoLogView = new QPlainTextEdit(dockLog);
    mmoLogView->setObjectName(QStringLiteral("mmoLogView"));
    mmoLogView->setReadOnly(true);
    mmoLogView->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLogView->setUndoRedoEnabled(false);
    // The hidden memo has no width to wrap at: laid out wrapped, every character would be a
    // line of its own, and a long batch's log would take seconds for each line added.
    mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLog->setUndoRedoEnabled(false);
    // It is never shown and keeps every line: its edit would count all of them again for its
    // scroll bar with each line added, so its layout's news of size and updates stay unsent.
    mmoLog->document()->documentLayout()->blockSignals(true);
    dockLog->setWidget(mmoLogView);
    new LogFollower(mmoLogView);
    addDockWidget(Qt::BottomDockWidgetArea, dockLog);
    dockLog->hide();
    connect(dockLog, &QDockWidget::visibilityChanged, this, [this](bool) {
        mnuShowLog->setText(dockLog->isVisible() ? tr("隐藏日志") : tr("显示日志"));
        if (dockLog->isVisible())
            showLogNews(); // the lines that came while it was hidden
    });

    m_summaryTimer = new QTimer(this);
    m_summaryTimer->setInterval(1000);
    connect(m_summaryTimer, &QTimer::timeout, this, &TfrmConverter::showBatchSummary);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(true);
    m_summary = new StatusSummary(this);
    connect(lvFiles->model(), &QAbstractItemModel::rowsRemoved, m_summary, &StatusSummary::Clear);

    connectHandlers();
    resize(kDesignWidth, kDesignHeight + statusBar()->sizeHint().height());
}

void TfrmConverter::connectHandlers() {
    connect(btnAdd, &QPushButton::clicked, this, &TfrmConverter::btnAddClick);
    connect(btnAddFolder, &QPushButton::clicked, this, &TfrmConverter::btnAddFolderClick);
    connect(btnStart, &QPushButton::clicked, this, &TfrmConverter::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TfrmConverter::btnStopClick);
    connect(btnPause, &QPushButton::clicked, this, &TfrmConverter::btnPauseClick);
    connect(btnResume, &QPushButton::clicked, this, &TfrmConverter::btnResumeClick);
    connect(btnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(cbbOption, qOverload<int>(&QComboBox::activated), this,
            &TfrmConverter::cbbOptionSelect);
    connect(btnSetting, &QPushButton::clicked, this, &TfrmConverter::btnSettingClick);
    connect(btnWebSite, &QPushButton::clicked, this, &TfrmConverter::btnWebSiteClick);
    connect(btnClear, &QPushButton::clicked, this, [this]() { btnClearClick(btnClear); });
    connect(btnOpen, &QPushButton::clicked, this, &TfrmConverter::btnOpenClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfrmConverter::btnRemoveClick);
    connect(chkPreview, &QCheckBox::clicked, this, &TfrmConverter::chkPreviewClick);
    connect(grpLogLevelItems, &QButtonGroup::idClicked, this, &TfrmConverter::grpLogLevelClick);
    connect(mnuAdd, &QAction::triggered, this, &TfrmConverter::btnAddClick);
    connect(mnuRemove, &QAction::triggered, this, &TfrmConverter::btnRemoveClick);
    connect(mnuClear, &QAction::triggered, this, [this]() { btnClearClick(mnuClear); });
    connect(mnuPlay, &QAction::triggered, this, &TfrmConverter::mnuPlayClick);
    connect(mnuOpenFolder, &QAction::triggered, this, &TfrmConverter::mnuOpenFolderClick);
    connect(mnuCopyCommand, &QAction::triggered, this, &TfrmConverter::mnuCopyCommandClick);
    connect(mnuShowLog, &QAction::triggered, this, &TfrmConverter::mnuShowLogClick);
    connect(lvFiles, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // A finished row plays its output.
        if (row >= 0 && row < m_lists.Count() &&
            m_lists.OutFileList().at(static_cast<size_t>(row)).Produced) {
            lvFiles->selectRow(row);
            mnuPlayClick();
        }
    });
    lvFiles->installEventFilter(this);
    connect(EmbeddedWB1, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            openWithShell(url);
    });
    connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        PopupMenu1->popup(lvFiles->viewport()->mapToGlobal(pos));
    });
}

void TfrmConverter::startWebPanel() {
    // The skin's dark blue, or its light counterpart on the dark variant.
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    const QString builtIn =
        QStringLiteral("<div style='color:%1'>%2</div>")
            .arg(QLatin1String(dark ? "#a9c4e8" : "#2d4f7c"),
                 tr("<b>Tovalo专家版</b> 视频音频批量转换<br>"
                    "把文件拖到上面的列表，或点“添加”；点“设置”选择输出格式，再点“开始”。"));
    // The built-in text is shown first and stays when no page is configured or the request fails;
    // a page that arrives later replaces it.
    EmbeddedWB1->setHtml(builtIn);
    const QString page = QStringLiteral(MC_WEBPAGE_URL);
    if (page.isEmpty())
        return;
    QNetworkReply* reply = m_net->get(QNetworkRequest(QUrl(page)));
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
        // Reads at most 256 * 1024 = 262144 bytes; the rest of a longer page is not shown.
        if (reply->error() == QNetworkReply::NoError)
            EmbeddedWB1->setHtml(QString::fromUtf8(reply->read(256 * 1024)));
    });
}

TfrmConverter::~TfrmConverter() {
    // A window destroyed without being closed still must not leave workers behind.
    if (!m_closing) {
        FFEncoder->UnbindEvents();
        FFEncoder->Stop(true);
        FFLogger->Unbind();
        m_batch.BatchEnded();
        saveJobListAtExit();
    }
    FDeleteGraphic = QPixmap();
    m_frmOption.reset();
    // This window's own working folder; other windows' folders stay.
    m_components.WorkFolder.reset();
}

void TfrmConverter::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Qt sends a show event each time the window appears again; the flag lets FormShow run for the
    // first one only.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmConverter::FormShow() {
    LoadPresetNames();
    setWindowTitle(m_applicationTitle);
    restoreJobList();
}

void TfrmConverter::closeEvent(QCloseEvent* e) {
    if (!m_closing && m_batch.Running() &&
        !AskYesNo(m_applicationTitle, tr("正在转换, 确定退出吗?"))) {
        e->ignore();
        return;
    }
    if (!m_closing) {
        m_closing = true;
        saveWindowGeometry();
        FFEncoder->UnbindEvents();
        FFEncoder->Stop(true);
        FFLogger->Unbind();
        releaseInhibitor();
        // The jobs that ran were stopped, their outputs kept as they were.
        m_batch.BatchEnded();
        saveJobListAtExit();
    }
    e->accept();
}

bool TfrmConverter::eventFilter(QObject* watched, QEvent* e) {
    if (!lvFiles || !cbbOption)
        return QMainWindow::eventFilter(watched, e);
    if (watched == lvFiles->viewport()) {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves the
            // two. Returning true keeps the table's own drag handling, which knows nothing of file
            // drops, from seeing the event.
            auto* d = static_cast<QDropEvent*>(e);
            if (d->mimeData()->hasUrls()) {
                d->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            if (!d->mimeData()->hasUrls())
                break;
            // Links that are not local files are left out, so the list can be empty; DropFiles
            // then has nothing to add.
            QStringList paths;
            for (const QUrl& url : d->mimeData()->urls())
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            d->acceptProposedAction();
            // Handled after the drop has ended, so an error box does not hold the drag source.
            QTimer::singleShot(0, this, [this, paths]() { DropFiles(paths); });
            return true;
        }
        default:
            break;
        }
    } else if (watched == lvFiles && e->type() == QEvent::KeyPress) {
        // Delete removes the selected row when removing is allowed, as the menu does.
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
            if (btnRemove->isEnabled())
                btnRemoveClick();
            // The key is consumed even when removing is not allowed, so it never reaches the
            // table's own key handling.
            return true;
        }
    } else if (watched == cbbOption->view()->viewport()) {
        // Only the position of the release is noted; the event then goes on so that the list can
        // still make its choice.
        if (e->type() == QEvent::MouseButtonRelease)
            m_presetClick = static_cast<QMouseEvent*>(e)->position().toPoint();
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmConverter::guarded(const std::function<void()>& fn) {
    // Handlers run their work through here because an exception must not travel through Qt's event
    // loop. Standard exceptions, such as those probeAndAdd passes on, end in a message box; other
    // types are not caught.
    try {
        fn();
    } catch (const std::exception& ex) {
        ShowMessage(QMessageBox::Critical, m_applicationTitle, QString::fromUtf8(ex.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// Log and notes

// ---------------------------------------------------------------------------------------------
// Buttons

ButtonStates TfrmConverter::CurrentButtonStates() const {
    // The widgets themselves are the record of the current state; reading them here avoids a
    // second copy that could drift apart from them.
    ButtonStates s;
    s.Add = btnAdd->isEnabled();
    s.Remove = btnRemove->isEnabled();
    s.Clear = btnClear->isEnabled();
    s.Start = btnStart->isEnabled();
    s.Stop = btnStop->isEnabled();
    s.Pause = btnPause->isEnabled();
    s.Resume = btnResume->isEnabled();
    s.Setting = btnSetting->isEnabled();
    s.Option = cbbOption->isEnabled();
    s.Open = btnOpen->isEnabled();
    return s;
}

void TfrmConverter::applyButtons(const ButtonStates& s) {
    btnAdd->setEnabled(s.Add);
    btnRemove->setEnabled(s.Remove);
    btnClear->setEnabled(s.Clear);
    btnStart->setEnabled(s.Start);
    btnStop->setEnabled(s.Stop);
    btnPause->setEnabled(s.Pause);
    btnResume->setEnabled(s.Resume);
    btnSetting->setEnabled(s.Setting);
    cbbOption->setEnabled(s.Option);
    btnOpen->setEnabled(s.Open);
}

// Reads the present states, lets NextButtonStates work out the new ones and writes them back.
// rowsRemain tells whether rows are left, which btnRemoveClick passes after taking one out.
void TfrmConverter::applyEvent(ButtonEvent e, bool rowsRemain) {
    applyButtons(
        NextButtonStates(CurrentButtonStates(), e, chkThreadMode->isChecked(), rowsRemain));
}

} // namespace mc::app
