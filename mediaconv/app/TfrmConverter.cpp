#include "TfrmConverter.h"

#include "AboutBox.h"
#include "AppIcon.h"
#include "CommandLine.h"
#include "DesktopNotice.h"
#include "PresetItemDelegate.h"
#include "PresetNames.h"
#include "ProgramPaths.h"
#include "ProgramVersion.h"
#include "ProgressItemDelegate.h"
#include "RowTexts.h"
#include "WebLink.h"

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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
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

// The list's columns: the row's caption is column 0, its sub-items 0..6 are columns 1..7 (plus
// the state column).
constexpr int kColProgress = 4; // sub-item 3
constexpr int kColFps = 5;
constexpr int kColOutDuration = 6;
constexpr int kColOutSize = 7;
constexpr int kColStatus = 8; // "状态"
constexpr int kColumns = 9;

QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

QString fileNamePart(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The file dialog's filter in Qt's form, one entry per description; patterns in both cases
// because the file system is case sensitive here.
QStringList qtNameFilters(const QString& filter) {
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

const QString& TfrmConverter::OpenDialogFilter() {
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
    OpenWithShell = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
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

    createControls();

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
    setWindowIcon(AppIcon());
    // The designed face at the size the desktop chose for its text.
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF()
                                                             : 9.0);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setFont(font);
    setCentralWidget(m_client);

    // Buttons keep the sizes given here; a text longer than the button (another language, a
    // larger font) widens it.
    auto button = [this](const char* name, const QString& text, int w, int h) {
        auto* b = new QPushButton(text, m_client);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(std::max(w, b->fontMetrics().horizontalAdvance(text) + 12), h);
        return b;
    };
    btnAdd = button("btnAdd", tr("添加"), 60, 26);
    btnStart = button("btnStart", tr("开始"), 60, 26);
    btnStop = button("btnStop", tr("停止"), 60, 26);
    btnPause = button("btnPause", tr("暂停"), 59, 26);
    btnResume = button("btnResume", tr("恢复"), 59, 26);
    btnExit = button("btnExit", tr("退出"), 60, 26);
    btnExit->hide();

    cbbOption = new QComboBox(m_client);
    cbbOption->setObjectName(QStringLiteral("cbbOption"));
    cbbOption->setFixedSize(106, 22);
    cbbOption->setToolTip(tr("配置转换方案方便下次转换"));
    // The name the Default preset gets in a new preset file.
    cbbOption->setPlaceholderText(QCoreApplication::translate("mc::TfrmOption", "默认模版"));
    m_presetDelegate = new PresetItemDelegate(&FDeleteGraphic, &FDeleteRect, cbbOption);
    cbbOption->setItemDelegate(m_presetDelegate);
    cbbOption->view()->setMinimumWidth(160);
    cbbOption->view()->viewport()->installEventFilter(this);

    btnSetting = button("btnSetting", tr("设置"), 60, 26);
    btnSetting->setProperty("tag", 666);
    btnWebSite = button("btnWebSite", tr("官网"), 68, 26);

    lvFiles = new QTableWidget(0, kColumns, m_client);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setMinimumSize(400, 120);
    lvFiles->setHorizontalHeaderLabels({tr("原文件"), tr("时长"), tr("原文件大小"),
                                        tr("新文件目录"), tr("进度"), QStringLiteral("FPS"),
                                        tr("新文件时长"), tr("新文件大小"), tr("状态")});
    const int widths[] = {105, 68, 74, 157, 62, 42, 84, 74, 120};
    for (int c = 0; c < kColumns; ++c)
        lvFiles->setColumnWidth(c, widths[c]);
    lvFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvFiles->horizontalHeader()->setHighlightSections(false);
    lvFiles->horizontalHeader()->setStretchLastSection(true);
    lvFiles->verticalHeader()->hide();
    lvFiles->verticalHeader()->setDefaultSectionSize(20);
    lvFiles->setShowGrid(true);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setWordWrap(false);
    lvFiles->setTextElideMode(Qt::ElideMiddle);
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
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

    btnClear = button("btnClear", tr("清空"), 59, 26);
    btnOpen = button("btnOpen", tr("打开文件夹"), 75, 26);
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnOpen->setIconSize(QSize(12, 12));
    btnOpen->setFixedWidth(
        std::max(75, btnOpen->fontMetrics().horizontalAdvance(btnOpen->text()) + 6 + 14));
    btnRemove = button("btnRemove", tr("移除"), 59, 26);
    btnRemove->hide();

    EmbeddedWB1 = new QTextBrowser(m_client);
    EmbeddedWB1->setObjectName(QStringLiteral("EmbeddedWB1"));
    EmbeddedWB1->setFixedSize(468, 60);
    EmbeddedWB1->setFrameShape(QFrame::NoFrame);
    EmbeddedWB1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EmbeddedWB1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EmbeddedWB1->setOpenLinks(false);

    grpOption = new QGroupBox(tr("选项"), m_client);
    grpOption->setObjectName(QStringLiteral("grpOption"));
    chkThreadMode = new QCheckBox(tr("线程模式(一般无需设置)"), grpOption);
    chkThreadMode->setObjectName(QStringLiteral("chkThreadMode"));
    chkThreadMode->setChecked(true);
    Label1 = new QLabel(tr("线程数"), grpOption);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtTasksCount = new QLineEdit(QStringLiteral("5"), grpOption);
    edtTasksCount->setObjectName(QStringLiteral("edtTasksCount"));
    edtTasksCount->setFixedSize(51, 21);
    chkPreview = new QCheckBox(QStringLiteral("Preview"), grpOption);
    chkPreview->setObjectName(QStringLiteral("chkPreview"));
    chkPreview->hide();
    {
        auto* l = new QGridLayout(grpOption);
        l->setContentsMargins(17, 7, 17, 4);
        l->setVerticalSpacing(4);
        l->setRowStretch(2, 1); // what the group has beyond its rows stays below them
        chkThreadMode->setFixedHeight(17);
        l->addWidget(chkThreadMode, 0, 0, 1, 2);
        l->addWidget(Label1, 1, 0);
        l->addWidget(edtTasksCount, 1, 1, Qt::AlignRight);
        l->setColumnMinimumWidth(0, 80);
        l->setColumnStretch(0, 1);
        // Label1 stands under the check box's text.
        l->setRowMinimumHeight(1, 21);
        Label1->setContentsMargins(17, 0, 0, 0);
    }
    grpOption->setFixedSize(grpOption->sizeHint().expandedTo(QSize(194, 76)));

    auto radioGroup = [this](const char* name, const QString& title, const QStringList& items,
                             int columns, int checked, QButtonGroup*& group) {
        auto* box = new QGroupBox(title, m_client);
        box->setObjectName(QLatin1String(name));
        group = new QButtonGroup(box);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(10, 2, 10, 4);
        grid->setSpacing(1);
        const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
        for (int i = 0; i < items.size(); ++i) {
            auto* r = new QRadioButton(items.at(i), box);
            r->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
            grid->addWidget(r, i % rows, i / rows); // filled column by column
            group->addButton(r, i);
        }
        group->button(checked)->setChecked(true);
        return box;
    };
    grpPriority = radioGroup(
        "grpPriority", tr("线程优先级"),
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}, 2, 2,
        grpPriorityItems);
    // Not shown: the priority of new jobs stays at its default.
    grpPriority->hide();
    grpLogLevel =
        radioGroup("grpLogLevel", QStringLiteral("Log Level"),
                   {QStringLiteral("Quiet"), QStringLiteral("Panic"), QStringLiteral("Fatal"),
                    QStringLiteral("Error"), QStringLiteral("Warning"), QStringLiteral("Info"),
                    QStringLiteral("Verbose"), QStringLiteral("Debug"), QStringLiteral("Trace")},
                   3, 5, grpLogLevelItems);
    grpLogLevel->hide();

    // The lines of the log, shown in the log panel (dockLog).
    mmoLog = new QPlainTextEdit(m_client);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setReadOnly(true);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoLog->hide();

    // ---- Arrangement: at its default size (839x407 inside) the window keeps every control at a
    // fixed place; an enlarged window gives the list all it grows by, the rows below it stay at the
    // bottom and the option group at the right edge.
    auto* root = new QVBoxLayout(m_client);
    root->setContentsMargins(7, 7, 6, 12);
    root->setSpacing(4);
    {
        auto* top = new QHBoxLayout;
        top->setSpacing(0);
        top->addWidget(btnAdd);
        top->addSpacing(4);
        top->addWidget(btnStart);
        top->addSpacing(4);
        top->addWidget(btnStop);
        top->addSpacing(19);
        top->addWidget(btnPause);
        top->addWidget(btnResume);
        top->addWidget(btnExit);
        top->addSpacing(84);
        auto* combo = new QVBoxLayout; // one pixel below the buttons' top
        combo->setContentsMargins(0, 1, 0, 0);
        combo->addWidget(cbbOption);
        combo->addStretch(1);
        top->addLayout(combo);
        top->addSpacing(5);
        top->addWidget(btnSetting);
        top->addStretch(1);
        top->addWidget(btnWebSite);
        root->addLayout(top);
    }
    {
        auto* list = new QHBoxLayout;
        list->setContentsMargins(2, 0, 1, 0);
        list->addWidget(lvFiles);
        root->addLayout(list, 1);
    }
    {
        auto* bottom = new QHBoxLayout;
        bottom->setSpacing(0);
        auto* left = new QVBoxLayout;
        left->setSpacing(7);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(0);
        buttons->addWidget(btnClear);
        buttons->addSpacing(5);
        buttons->addWidget(btnOpen);
        buttons->addWidget(btnRemove);
        buttons->addStretch(1);
        left->addLayout(buttons);
        auto* web = new QHBoxLayout;
        web->addSpacing(96);
        web->addWidget(EmbeddedWB1);
        web->addStretch(1);
        left->addLayout(web);
        bottom->addLayout(left, 1);
        bottom->addWidget(grpOption, 0, Qt::AlignBottom);
        bottom->addSpacing(18);
        root->addLayout(bottom);
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto action = [this](const char* name, const QString& text) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    mnuAdd = action("mnuAdd", tr("添加"));
    mnuRemove = action("mnuRemove", tr("移除"));
    mnuClear = action("mnuClear", tr("清空"));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    mnuPlay = action("mnuPlay", tr("播放转好的文件"));
    mnuOpenFolder = action("mnuOpenFolder", tr("打开已完成文件夹"));
    N2 = PopupMenu1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    mnuCopyCommand = action("mnuCopyCommand", tr("复制命令行"));
    mnuShowLog = action("mnuShowLog", tr("显示日志"));
    mnuShowLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuShowLog->setShortcutContext(Qt::WindowShortcut);
    addAction(mnuShowLog); // the shortcut works without the menu

    // The log panel: the lines of mmoLog, following new ones; docked below the list or floating.
    dockLog = new QDockWidget(tr("日志"), this);
    dockLog->setObjectName(QStringLiteral("dockLog"));
    mmoLogView = new QPlainTextEdit(dockLog);
    mmoLogView->setObjectName(QStringLiteral("mmoLogView"));
    mmoLogView->setReadOnly(true);
    mmoLogView->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLogView->setMaximumBlockCount(20000);
    dockLog->setWidget(mmoLogView);
    addDockWidget(Qt::BottomDockWidgetArea, dockLog);
    dockLog->hide();
    connect(dockLog, &QDockWidget::visibilityChanged, this, [this](bool) {
        mnuShowLog->setText(dockLog->isVisible() ? tr("隐藏日志") : tr("显示日志"));
    });

    m_summaryTimer = new QTimer(this);
    m_summaryTimer->setInterval(1000);
    connect(m_summaryTimer, &QTimer::timeout, this, &TfrmConverter::showBatchSummary);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(true);

    // Handlers.
    connect(btnAdd, &QPushButton::clicked, this, &TfrmConverter::btnAddClick);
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

    resize(kDesignWidth, kDesignHeight + statusBar()->sizeHint().height());
}

void TfrmConverter::startWebPanel() {
    // The skin's dark blue, or its light counterpart on the dark variant.
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    const QString builtIn =
        QStringLiteral("<div style='color:%1'>%2</div>")
            .arg(QLatin1String(dark ? "#a9c4e8" : "#2d4f7c"),
                 tr("<b>Tovalo专家版</b> 视频音频批量转换<br>"
                    "把文件拖到上面的列表，或点“添加”；点“设置”选择输出格式，再点“开始”。"));
    EmbeddedWB1->setHtml(builtIn);
    const QString page = QStringLiteral(MC_WEBPAGE_URL);
    if (page.isEmpty())
        return;
    QNetworkReply* reply = m_net->get(QNetworkRequest(QUrl(page)));
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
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
    }
    FDeleteGraphic = QPixmap();
    RemoveTreeNoFollow(WorkFolderIn(m_components.WorkingFolder));
    m_frmOption.reset();
}

void TfrmConverter::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmConverter::FormShow() {
    LoadPresetNames();
    setWindowTitle(m_applicationTitle);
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
            return true;
        }
    } else if (watched == cbbOption->view()->viewport()) {
        if (e->type() == QEvent::MouseButtonRelease)
            m_presetClick = static_cast<QMouseEvent*>(e)->position().toPoint();
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmConverter::guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& ex) {
        ShowMessage(QMessageBox::Critical, m_applicationTitle, QString::fromUtf8(ex.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// Log and notes

void TfrmConverter::appendLog(const QString& line) {
    // One entry is one line, empty ones included (the memo's first line exists from the start
    // and takes the first entry).
    const bool first = m_logLines++ == 0;
    auto append = [&](QPlainTextEdit* edit) {
        QScrollBar* bar = edit->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        QTextCursor c(edit->document());
        c.movePosition(QTextCursor::End);
        if (!first)
            c.insertBlock();
        c.insertText(line);
        if (atEnd) // follows new lines unless the user scrolled back
            bar->setValue(bar->maximum());
    };
    append(mmoLog);
    if (mmoLogView)
        append(mmoLogView);
}

void TfrmConverter::logNote(const QString& note, bool isError) {
    appendLog(QString());
    appendLog(note);
    appendLog(QString());
    // The log is hidden; the reason a file was not added is shown in the status bar too.
    if (isError)
        statusBar()->showMessage(note.mid(note.startsWith(QLatin1String("***")) ? 3 : 0));
}

void TfrmConverter::FFLoggerLog(const std::string& line) {
    QString text = fromUtf8(line);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    appendLog(text);
}

void TfrmConverter::grpLogLevelClick() {
    FFLogger->SetLogLevel(grpLogLevelItems->checkedId());
}

// ---------------------------------------------------------------------------------------------
// Buttons

ButtonStates TfrmConverter::CurrentButtonStates() const {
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

void TfrmConverter::applyEvent(ButtonEvent e, bool rowsRemain) {
    applyButtons(
        NextButtonStates(CurrentButtonStates(), e, chkThreadMode->isChecked(), rowsRemain));
}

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

void TfrmConverter::ensureOptionDialog(bool loadPreset) {
    if (m_frmOption)
        return;
    m_frmOption = m_components.MakeOptionDialog(this);
    if (!loadPreset)
        return;
    const int i = cbbOption->currentIndex();
    if (i >= 0 && i < FSettingFileList.size()) {
        m_frmOption->SetTempleteKey(FSettingFileList.at(i).toStdString());
        m_frmOption->SetTempleteName(cbbOption->currentText().toStdString());
    }
    m_frmOption->LoadFileSetting(m_frmOption->TempleteKey());
}

void TfrmConverter::probeAndAdd(const QString& path, bool& ok) {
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
        const mc::engine::TOutputOptions out = m_frmOption->OutputOptions(batchNames());
        const mc::engine::TInputOptions in = m_frmOption->InputOptions();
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
std::set<std::string> TfrmConverter::batchNames() const {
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

// The status bar says how many files of one add or drop were not added, with the first reason.
void TfrmConverter::noteNotAdded(int count) {
    m_notAdded += count;
    const QString reason = statusBar()->currentMessage();
    statusBar()->showMessage(
        tr("%1 个文件未添加").arg(m_notAdded) +
        (reason.isEmpty() || m_notAdded > count ? QString() : QStringLiteral(": ") + reason));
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
    const QString source = fromUtf8(in.FileName);
    const QString output = fromUtf8(out.FileName);
    const int row = lvFiles->rowCount();
    lvFiles->insertRow(row);
    const QString texts[kColumns] = {fileNamePart(source),
                                     SourceDurationText(duration),
                                     SourceSizeText(size),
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
    lvFiles->item(row, 0)->setToolTip(source);
    lvFiles->item(row, 3)->setToolTip(output);

    logNote(tr("***文件已添加到转换列表."), false);
    applyEvent(ButtonEvent::JobAdded);
    m_lists.Append(source, output);
}

void TfrmConverter::btnAddClick() {
    statusBar()->clearMessage();
    m_notAdded = 0;
    guarded([this]() { AddFiles(); });
}

void TfrmConverter::DropFiles(const QStringList& paths) {
    statusBar()->clearMessage();
    m_notAdded = 0;
    // From Start until Clear the encoder takes no new job.
    if (m_batchStarted) {
        ShowMessage(QMessageBox::Critical, m_applicationTitle,
                    tr("转换开始后不能再添加文件, 请先清空列表"));
        return;
    }
    guarded([this, &paths]() {
        const PendingSources pending(m_pendingSources, paths);
        for (const QString& p : paths) {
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
        lvFiles->removeRow(i);
        applyEvent(ButtonEvent::Remove, lvFiles->rowCount() > 0);
    });
}

void TfrmConverter::btnClearClick(QObject* sender) {
    guarded([this, sender]() {
        FFEncoder->ClearTasks();
        const bool keepSources = sender && sender->property("tag").toInt() == 666;
        m_lists.Clear(keepSources);
        m_batch.Reset(0);
        m_batchStarted = false;
        m_commandLines.clear();
        lvFiles->setRowCount(0);
        applyEvent(ButtonEvent::Clear);
    });
}

// ---------------------------------------------------------------------------------------------
// Running

void TfrmConverter::btnStartClick() {
    statusBar()->clearMessage();
    guarded([this]() {
        FFEncoder->SetThreadPriority(grpPriorityItems->checkedId());
        // "线程数": how many jobs convert at once; the others wait in list order.
        FFEncoder->SetTasksAtOnce(TasksAtOnceFromText(edtTasksCount->text()));
        applyEvent(ButtonEvent::Start);
        FFEncoder->SetPreviewVideo(chkPreview->isChecked());
        FFEncoder->Start(lvFiles->rowCount());
        m_batch.Start(lvFiles->rowCount(), m_clock.elapsed());
        m_batchStarted = true;
        for (int r = 0; r < lvFiles->rowCount(); ++r)
            refreshStatus(r);
        showBatchSummary();
        m_summaryTimer->start();
    });
}

void TfrmConverter::btnPauseClick() {
    applyEvent(ButtonEvent::Pause);
    FFEncoder->Pause();
    m_batch.Pause(m_clock.elapsed());
    // A paused row shows no frame rate.
    for (int r = 0; r < lvFiles->rowCount(); ++r) {
        if (m_batch.State(r) == JobState::Paused)
            setCell(r, kColFps, QString());
        refreshStatus(r);
    }
    showBatchSummary();
}

void TfrmConverter::btnResumeClick() {
    applyEvent(ButtonEvent::Resume);
    FFEncoder->Resume();
    m_batch.Resume(m_clock.elapsed());
    for (int r = 0; r < lvFiles->rowCount(); ++r)
        refreshStatus(r);
    showBatchSummary();
}

void TfrmConverter::refreshStatus(int row) {
    if (row < 0 || row >= lvFiles->rowCount())
        return;
    setCell(row, kColStatus, m_batch.StateText(row));
    lvFiles->item(row, kColStatus)->setToolTip(m_batch.Reason(row));
}

void TfrmConverter::showBatchSummary() {
    if (m_batch.Running())
        statusBar()->showMessage(m_batch.RunningSummary(m_clock.elapsed()));
}

void TfrmConverter::btnStopClick() {
    applyEvent(ButtonEvent::Stop);
    FFEncoder->Stop(true);
}

void TfrmConverter::chkPreviewClick() {
    FFEncoder->SetPreviewVideo(chkPreview->isChecked());
}

void TfrmConverter::setCell(int row, int column, const QString& text) {
    QTableWidgetItem* item = lvFiles->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        lvFiles->setItem(row, column, item);
    } else {
        item->setText(text);
    }
}

QString TfrmConverter::cellText(int row, int column) const {
    const QTableWidgetItem* item = lvFiles->item(row, column);
    return item ? item->text() : QString();
}

void TfrmConverter::FFEncoderProgress(const ProgressEvent& e) {
    const int row = e.TaskIndex;
    if (row < 0 || row >= lvFiles->rowCount())
        return;
    setCell(row, kColProgress, ProgressText(e.CurrentDuration, e.TotalDuration));
    if (e.TotalDuration > 0)
        lvFiles->item(row, kColProgress)
            ->setData(ProgressItemDelegate::kFractionRole,
                      double(e.CurrentDuration) / double(e.TotalDuration));
    m_batch.Progress(row, e.CurrentDuration, e.TotalDuration);
    refreshStatus(row);
    // While paused the frame rate is not a rate of anything.
    setCell(row, kColFps,
            m_batch.State(row) == JobState::Paused ? QString()
                                                   : FpsText(e.FPS, cellText(row, kColFps)));
    setCell(row, kColOutDuration, OutputDurationText(e.CurrentDuration));
    setCell(row, kColOutSize, OutputSizeText(e.CurrentSize));
    if (!chkThreadMode->isChecked())
        lvFiles->repaint();
}

void TfrmConverter::FFEncoderTerminate(const TerminateEvent& e) {
    if (e.TaskIndex < 0) {
        applyEvent(ButtonEvent::BatchEnded);
        m_batch.BatchEnded();
        m_summaryTimer->stop();
        for (int r = 0; r < lvFiles->rowCount(); ++r)
            refreshStatus(r);
        const QString summary = m_batch.EndSummary();
        statusBar()->showMessage(summary);
        // The user may be elsewhere: ask for attention and tell the desktop.
        if (!isActiveWindow()) {
            QApplication::alert(this);
            NotifyDesktop(tr("转换结束"), summary);
        }
    } else {
        const bool problems = e.Finished && e.Problems;
        if (e.Finished && !problems && e.TaskIndex < lvFiles->rowCount()) {
            setCell(e.TaskIndex, kColProgress, QStringLiteral("100%"));
            lvFiles->item(e.TaskIndex, kColProgress)
                ->setData(ProgressItemDelegate::kFractionRole, 1.0);
            if (!chkThreadMode->isChecked())
                lvFiles->repaint();
        }
        // A stopped job that had not begun has no output to play.
        if (!e.Exception && e.Started)
            m_lists.SetProduced(e.TaskIndex, true);
        JobEnd end;
        end.Finished = e.Finished;
        end.Exception = e.Exception;
        end.Problems = e.Problems;
        end.Started = e.Started;
        end.Reason = fromUtf8(e.Exception ? e.ExceptionMsg : e.ProblemMsg);
        m_batch.Ended(e.TaskIndex, end);
        refreshStatus(e.TaskIndex);
        if (e.TaskIndex < lvFiles->rowCount() && !end.Reason.isEmpty()) {
            const QString name = cellText(e.TaskIndex, 0);
            appendLog(QString());
            appendLog(QStringLiteral("***") + name + QStringLiteral(": ") +
                      m_batch.StateText(e.TaskIndex) + QStringLiteral(": ") + end.Reason);
            appendLog(QString());
        }
        showBatchSummary();
    }
    if (e.Exception)
        ShowMessage(QMessageBox::Warning, m_applicationTitle, fromUtf8(e.ExceptionMsg));
}

void TfrmConverter::FFEncoderVideoInputHook(int, VideoHookFrame& f) {
    VideoInputHook(f);
}

void TfrmConverter::FFEncoderVideoOutputHook(int, VideoHookFrame& f) {
    VideoOutputHook(f, m_hookIcon);
}

void TfrmConverter::FFEncoderAudioOutputHook(AudioHookFrame& f) {
    const AudioHookResult r =
        AudioOutputHook(f.PTS, f.Data, f.SizeBytes, f.Channels, f.SampleFormat);
    if (r == AudioHookResult::Applied)
        return;
    f.StopHook = true;
    // Called on a worker: the message is shown by the user-interface thread.
    const QString text = QString::fromLatin1(AudioHookMessage(r));
    QMetaObject::invokeMethod(
        this, [this, text]() { ShowMessage(QMessageBox::Information, m_applicationTitle, text); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Presets and the option dialog

QString TfrmConverter::SettingFilePath() const {
    return SettingsFileIn(m_components.WorkingFolder);
}

void TfrmConverter::LoadPresetNames() {
    const QString path = SettingFilePath();
    if (!QFileInfo::exists(path))
        return;
    cbbOption->clear();
    FSettingFileList.clear();
    PresetNames names;
    QString error;
    if (!ReadPresetNames(path, names, error)) {
        ShowMessage(QMessageBox::Critical, m_applicationTitle, error);
        return;
    }
    FSettingFileList = names.Keys;
    cbbOption->addItems(names.Names);
    cbbOption->setCurrentIndex(names.Selected);
}

void TfrmConverter::cbbOptionSelect(int) {
    const bool onGlyph = m_presetClick && FDeleteRect.contains(*m_presetClick);
    m_presetClick.reset();
    guarded([this, onGlyph]() {
        if (onGlyph) {
            ensureOptionDialog(false);
            if (cbbOption->count() == 1) {
                ShowMessage(QMessageBox::Information, tr("提示"), tr("默认模版必须保留一个"));
                return;
            }
            const int i = cbbOption->currentIndex();
            if (i < 0 || i >= FSettingFileList.size())
                return;
            if (!m_frmOption->DeleteSetting(FSettingFileList.at(i).toStdString()))
                return;
            FSettingFileList.removeAt(i);
            cbbOption->removeItem(i);
            cbbOption->update();
            if (cbbOption->count() > 0) {
                cbbOption->setCurrentIndex(0);
                // The dialog edits the preset now shown, not the one just deleted.
                m_frmOption->SetTempleteKey(FSettingFileList.at(0).toStdString());
                m_frmOption->SetTempleteName(cbbOption->itemText(0).toStdString());
                m_frmOption->LoadFileSetting(FSettingFileList.at(0).toStdString());
            }
            return;
        }
        if (!m_frmOption)
            return;
        const int i = cbbOption->currentIndex();
        if (i >= 0 && i < FSettingFileList.size()) {
            m_frmOption->SetTempleteKey(FSettingFileList.at(i).toStdString());
            m_frmOption->SetTempleteName(cbbOption->currentText().toStdString());
        }
        m_frmOption->LoadFileSetting(m_frmOption->TempleteKey());
    });
}

void TfrmConverter::btnSettingClick() {
    statusBar()->clearMessage();
    guarded([this]() {
        ensureOptionDialog(false);
        const int p = cbbOption->currentIndex();
        if (p >= 0 && p < FSettingFileList.size()) {
            m_frmOption->SetTempleteKey(FSettingFileList.at(p).toStdString());
            m_frmOption->SetTempleteName(cbbOption->currentText().toStdString());
            m_frmOption->LoadFileSetting(FSettingFileList.at(p).toStdString());
        }
        if (lvFiles->selectedRanges().isEmpty() && lvFiles->rowCount() > 0)
            lvFiles->selectRow(0);
        if (m_lists.TempFileList().isEmpty())
            return;
        const QString first = m_lists.TempFileList().first();
        if (!FFDecoder->LoadFile(first.toStdString())) {
            logNote(QStringLiteral("***File load error: ") + fromUtf8(FFDecoder->LastErrMsg()),
                    true);
            return;
        }
        m_frmOption->SetDecoder();
        if (!executeOptionDialog()) {
            FFDecoder->CloseFile();
            return;
        }
        // OK: rebuild the list so every source is converted with the new settings.
        LoadPresetNames();
        btnClearClick(btnSetting);
        const QStringList sources = m_lists.TempFileList();
        for (const QString& src : sources) {
            if (!FFDecoder->LoadFile(src.toStdString())) {
                logNote(QStringLiteral("***File load error: ") + fromUtf8(FFDecoder->LastErrMsg()),
                        true);
                break;
            }
            try {
                const mc::engine::TOutputOptions out = m_frmOption->OutputOptions(batchNames());
                const mc::engine::TInputOptions in = m_frmOption->InputOptions();
                AddJob(in, out);
            } catch (...) {
                FFDecoder->CloseFile();
                throw;
            }
            FFDecoder->CloseFile();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Result actions

int TfrmConverter::currentJob() const {
    const int count = m_lists.Count();
    const QList<QTableWidgetSelectionRange> sel = lvFiles->selectedRanges();
    if (!sel.isEmpty() && sel.first().topRow() < m_lists.FolderList().size())
        return sel.first().topRow();
    return count - 1;
}

void TfrmConverter::PopupMenu1Popup() {
    mnuAdd->setEnabled(btnAdd->isEnabled());
    mnuRemove->setEnabled(btnRemove->isEnabled());
    mnuClear->setEnabled(btnClear->isEnabled());
    mnuOpenFolder->setEnabled(lvFiles->rowCount() > 0);
    const int j = currentJob();
    mnuPlay->setEnabled(j >= 0 && m_lists.OutFileList().at(static_cast<size_t>(j)).Produced);
    mnuCopyCommand->setEnabled(!CommandLine(j).isEmpty());
    mnuShowLog->setText(dockLog->isVisible() ? tr("隐藏日志") : tr("显示日志"));
}

void TfrmConverter::mnuPlayClick() {
    const int j = currentJob();
    if (j < 0)
        return;
    const OutFileEntry& e = m_lists.OutFileList().at(static_cast<size_t>(j));
    if (!e.Produced || !QFileInfo(e.Path).isFile())
        return;
    openWithShell(QUrl::fromLocalFile(e.Path));
}

void TfrmConverter::openWithShell(const QUrl& url) {
    if (!OpenWithShell(url))
        statusBar()->showMessage(tr("没有可打开它的程序 (请安装 xdg-utils): %1")
                                     .arg(url.isLocalFile() ? url.toLocalFile() : url.toString()));
}

QString TfrmConverter::CommandLine(int row) const {
    return row >= 0 && row < m_commandLines.size() ? m_commandLines.at(row) : QString();
}

void TfrmConverter::mnuCopyCommandClick() {
    const int j = currentJob();
    const QString line = CommandLine(j);
    if (line.isEmpty())
        return;
    QApplication::clipboard()->setText(line);
    statusBar()->showMessage(tr("命令行已复制"), 5000);
}

void TfrmConverter::mnuShowLogClick() {
    if (dockLog->isVisible()) {
        dockLog->hide();
        return;
    }
    dockLog->show();
    dockLog->raise();
    mmoLogView->moveCursor(QTextCursor::End);
    mmoLogView->ensureCursorVisible();
}

void TfrmConverter::btnOpenClick() {
    const int j = currentJob();
    const QString folder = j >= 0 ? m_lists.FolderList().at(j) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    openWithShell(QUrl::fromLocalFile(folder));
}

void TfrmConverter::mnuOpenFolderClick() {
    btnOpenClick();
}

void TfrmConverter::btnWebSiteClick() {
    const QString address = WebSiteAddress(m_siteBase, QCoreApplication::applicationFilePath());
    if (address.isEmpty()) {
        statusBar()->showMessage(tr("未设置官网地址"), 5000);
        return;
    }
    openWithShell(QUrl(address));
}

} // namespace mc::app
