#include "TfrmOption.h"

#include "options/ClipMath.h"
#include "options/CustomFrameSize.h"
#include "options/FrameSizeKeyFilter.h"
#include "options/PreviewDecoder.h"
#include "options/PreviewImage.h"
#include "options/ProcMountTable.h"
#include "options/RadioGroup.h"
#include "options/TrackBar.h"

#include "args/RealBuildEnvironment.h"

#include "TfrmWaterMark.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace mc {

namespace {

const QColor kSkyBlue(166, 202, 240);
const char* const kPreviewHint =
    QT_TRANSLATE_NOOP("mc::TfrmOption", "Click to view current picture in actual size");
const char* const kSizeMessage =
    QT_TRANSLATE_NOOP("mc::TfrmOption", "亲：视频尺寸必须是数字且只能输入大于0的不带小数点的数字");
const char* const kNameCaption = QT_TRANSLATE_NOOP("mc::TfrmOption", "模版名称");
const char* const kNamePrompt = QT_TRANSLATE_NOOP("mc::TfrmOption", "请输入名称");
const char* const kUnnamedPreset = QT_TRANSLATE_NOOP("mc::TfrmOption", "默认模版");
const char* const kCutTimeUnset = "N/A";

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string ss(const QString& s) {
    return s.toStdString();
}

// The items of a radio group or list as the user reads them (the settings keep the indexes).
QStringList qItems(const std::vector<std::string>& items) {
    QStringList out;
    for (const std::string& s : items)
        out << QCoreApplication::translate("mc::ConversionSettings", s.c_str());
    return out;
}

// The Same-folder marker as the output-folder box shows it (in the user's language), and back:
// the settings always keep the marker itself.
QString outPathText(const std::string& path) {
    if (path == kSameFolderMarker)
        return QCoreApplication::translate("mc::ConversionSettings", kSameFolderMarker);
    return qs(path);
}
std::string outPathSetting(const QString& text) {
    if (text == QCoreApplication::translate("mc::ConversionSettings", kSameFolderMarker))
        return kSameFolderMarker;
    return ss(text);
}

// Background of read-only boxes: the window's grey.
void greyBackground(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    w->setPalette(p);
}

QIcon addIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 139, 87));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 7, 9, 2));
    p.drawRect(QRectF(7, 3.5, 2, 9));
    return QIcon(pm);
}

CheckSetting checkState(const QCheckBox* c) {
    return {c->isChecked(), c->isEnabled()};
}

void setCheckState(QCheckBox* c, const CheckSetting& s) {
    c->setChecked(s.checked);
    c->setEnabled(s.enabled);
}

// Clears a flag when it goes out of scope, also when an exception leaves the scope.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace

TfrmOption::TfrmOption(const QString& presetPath, QWidget* owner,
                       std::shared_ptr<const MountTable> mounts)
    : QDialog(owner), m_store(ss(presetPath)), m_mounts(std::move(mounts)) {
    if (!m_mounts)
        m_mounts = std::make_shared<ProcMountTable>();
    m_env = std::make_shared<RealBuildEnvironment>();
    setObjectName("frmOption");
    setWindowTitle(tr("输出选项"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    buildControls();
    wireEnablingRules();

    // Creation: the preview's hint, the Same-folder marker, an empty preview and clip state.
    Image1->setToolTip(tr(kPreviewHint));
    edtOutPath->setText(outPathText(kSameFolderMarker));
    m_preview = new PreviewDecoder(this);
    connect(m_preview, &PreviewDecoder::frameReady, this, &TfrmOption::PreviewFrameArrived,
            Qt::QueuedConnection);
    ApplySettings(ConversionSettings());
    ResetPreview(true);
    // The designed size is the smallest; the dialog can be enlarged.
    const QSize designed = sizeHint();
    setMinimumSize(designed);
    resize(designed);
}

TfrmOption::~TfrmOption() {
    try {
        m_store.WriteFile();
    } catch (const std::exception& e) {
        qWarning("Preset file not written: %s", e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

void TfrmOption::buildControls() {
    auto edit = [this](const char* name, int width = 0) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        if (width > 0)
            e->setFixedWidth(width);
        return e;
    };
    auto check = [this](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(name);
        return c;
    };
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        if (name)
            l->setObjectName(name);
        return l;
    };
    auto group = [this](const char* name, const QString& title) {
        auto* g = new QGroupBox(title, this);
        g->setObjectName(name);
        return g;
    };
    auto slider = [this](const char* name) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(name);
        s->setRange(kTrackBarMin, kTrackBarMax);
        s->setTickPosition(QSlider::NoTicks);
        s->setMinimumWidth(150);
        return s;
    };

    // ---- Left column ----
    grpAVFileInfo = group("grpAVFileInfo", tr("文件信息"));
    mmoAVFileInfo = new QPlainTextEdit(grpAVFileInfo);
    mmoAVFileInfo->setObjectName("mmoAVFileInfo");
    mmoAVFileInfo->setReadOnly(true);
    mmoAVFileInfo->setFocusPolicy(Qt::NoFocus);
    mmoAVFileInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoAVFileInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoAVFileInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoAVFileInfo->setFixedHeight(72);
    greyBackground(mmoAVFileInfo);
    (new QVBoxLayout(grpAVFileInfo))->addWidget(mmoAVFileInfo);

    grpFormats = new RadioGroup("grpFormats", tr("输出格式"), qItems(FormatItems()), 6, this);
    grpFormats->setAutoFillBackground(true);
    {
        QPalette p = grpFormats->palette();
        p.setColor(QPalette::Window, QColor(0xB9, 0xD1, 0xEA)); // active caption gradient
        grpFormats->setPalette(p);
    }
    grpNorm = new RadioGroup("grpNorm", tr("制式(VCD/SVCD/DVD)"), qItems(NormItems()), 3, this);
    grpAudioChannels =
        new RadioGroup("grpAudioChannels", tr("音频"), qItems(AudioChannelsItems()), 3, this);
    grpAudioSampleRate = new RadioGroup("grpAudioSampleRate", tr("音频采样率 (Hz)"),
                                        qItems(AudioSampleRateItems()), 5, this);

    grpAudioVolume = group("grpAudioVolume", tr("音量"));
    chkAudioVolume = check("chkAudioVolume", tr("调节音量"));
    edtAudioVolume = edit("edtAudioVolume", 48);
    edtAudioVolume->setToolTip(tr("256=normal"));
    {
        auto* l = new QHBoxLayout(grpAudioVolume);
        l->addWidget(chkAudioVolume);
        l->addWidget(edtAudioVolume);
        l->addStretch();
    }
    grpFrameRate =
        new RadioGroup("grpFrameRate", tr("帧率 (FPS)"), qItems(FrameRateItems()), 4, this);

    grpFrameSize = group("grpFrameSize", tr("视频尺寸"));
    cboFrameSize = new QComboBox(grpFrameSize);
    cboFrameSize->setObjectName("cboFrameSize");
    cboFrameSize->addItems(qItems(FrameSizeItems()));
    cboFrameSize->setMinimumWidth(130);
    {
        auto* l = new QVBoxLayout(grpFrameSize);
        l->addStretch();
        l->addWidget(cboFrameSize);
        l->addStretch();
    }
    grpCustomFrameSize = group("grpCustomFrameSize", tr("自定义视频尺寸(宽X高)-用偶数"));
    edtW = edit("edtW", 60);
    lblX = label("lblX", "X");
    edtH = edit("edtH", 60);
    btnAddCboFrameSize = button("btnAddCboFrameSize", tr("添加自定义尺寸"));
    btnAddCboFrameSize->setIcon(addIcon());
    {
        auto* l = new QGridLayout(grpCustomFrameSize);
        l->addWidget(edtW, 0, 0);
        l->addWidget(lblX, 0, 1, Qt::AlignCenter);
        l->addWidget(edtH, 0, 2);
        l->addWidget(btnAddCboFrameSize, 1, 0, 1, 3);
        // What the encoder makes of the typed size; one line is kept for it, so that the boxes
        // stay where they are when it appears.
        lblFrameSizeNote = label("lblFrameSizeNote", QString());
        lblFrameSizeNote->setFixedHeight(lblFrameSizeNote->fontMetrics().height());
        {
            QPalette p = lblFrameSizeNote->palette();
            p.setColor(QPalette::WindowText, QColor(0xB0, 0x40, 0x00));
            lblFrameSizeNote->setPalette(p);
        }
        l->addWidget(lblFrameSizeNote, 2, 0, 1, 3);
    }
    grpAspectRatio =
        new RadioGroup("grpAspectRatio", tr("宽高比"), qItems(AspectRatioItems()), 5, this);

    grpBitRate = group("grpBitRate", tr("比特率 (Kbps)-调节清晰度"));
    auto* lblVideoRateCaption = label("lblVideoBitRateCaption", tr("视频比特率"));
    {
        QFont f = lblVideoRateCaption->font();
        f.setUnderline(true);
        lblVideoRateCaption->setFont(f);
    }
    edtVideoBitRate = edit("edtVideoBitRate", 64);
    {
        QPalette p = edtVideoBitRate->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
        edtVideoBitRate->setPalette(p);
    }
    lblAudioBitRate = label("lblAudioBitRate", tr("音频比特率"));
    edtAudioBitRate = edit("edtAudioBitRate", 56);
    lblVideoBitRate = label("lblVideoBitRate", tr("*0为保持原样接近原始视频比特率"));
    {
        auto* l = new QGridLayout(grpBitRate);
        l->addWidget(lblVideoRateCaption, 0, 0);
        l->addWidget(edtVideoBitRate, 0, 1);
        l->setColumnMinimumWidth(2, 16);
        l->addWidget(lblAudioBitRate, 0, 3);
        l->addWidget(edtAudioBitRate, 0, 4);
        l->setColumnStretch(5, 1);
        l->addWidget(lblVideoBitRate, 1, 0, 1, 6);
    }

    grpPadCrop = group("grpPadCrop", tr("裁剪和描边"));
    chkCrop = check("chkCrop", tr("裁剪"));
    edtCropTop = edit("edtCropTop", 48);
    edtCropBottom = edit("edtCropBottom", 48);
    edtCropLeft = edit("edtCropLeft", 48);
    edtCropRight = edit("edtCropRight", 48);
    chkPad = check("chkPad", tr("描边"));
    edtPadTop = edit("edtPadTop", 48);
    edtPadBottom = edit("edtPadBottom", 48);
    edtPadLeft = edit("edtPadLeft", 48);
    edtPadRight = edit("edtPadRight", 48);
    {
        auto* l = new QGridLayout(grpPadCrop);
        l->setVerticalSpacing(4);
        const QString heads[] = {tr("头"), tr("底"), tr("左"), tr("右")};
        for (int i = 0; i < 4; ++i)
            l->addWidget(label(nullptr, heads[i]), 0, i + 1);
        l->addWidget(chkCrop, 1, 0);
        QLineEdit* crops[] = {edtCropTop, edtCropBottom, edtCropLeft, edtCropRight};
        QLineEdit* pads[] = {edtPadTop, edtPadBottom, edtPadLeft, edtPadRight};
        for (int i = 0; i < 4; ++i) {
            l->addWidget(crops[i], 1, i + 1);
            l->addWidget(pads[i], 2, i + 1);
        }
        l->addWidget(chkPad, 2, 0);
        l->setColumnStretch(5, 1);
        l->setColumnMinimumWidth(0, 60);
    }

    // ---- Right column ----
    grpCutClip = group("grpCutClip", tr("截取视频 (秒)"));
    // The preview is at least 240x158 and takes whatever the dialog grows by.
    Image1 = new PreviewImage("Image1", QSize(240, 158), grpCutClip);
    Image1->AllowGrowth();
    TrackBar1 = new TrackBar("TrackBar1", grpCutClip);
    TrackBar1->setTickPosition(QSlider::TicksAbove);
    TrackBar1->SetShowSelRange(true);
    TrackBar1->setRange(0, 10);
    TrackBar1->setValue(0);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickInterval(1);
    TrackBar1->setMinimumWidth(Image1->width());
    TrackBar1->setMinimumHeight(30);
    lblPTS = label("lblPTS", "");
    btnStartTime = button("btnStartTime", tr("设置开始点"));
    edtStartTime = edit("edtStartTime", 96);
    edtStartTime->setToolTip(tr("输入时间（00:01:23.500 或 83.5）后按回车"));
    btnEndTime = button("btnEndTime", tr("设置结束点"));
    edtEndTime = edit("edtEndTime", 96);
    edtEndTime->setToolTip(tr("输入时间（00:01:23.500 或 83.5）后按回车"));
    btnNextFrame = button("btnNextFrame", tr("下一帧"));
    chkCutClip = check("chkCutClip", tr("截取剪切"));
    for (QWidget* w : {static_cast<QWidget*>(btnStartTime), static_cast<QWidget*>(btnEndTime),
                       static_cast<QWidget*>(btnNextFrame)})
        w->setFixedWidth(96);
    {
        auto* l = new QHBoxLayout(grpCutClip);
        auto* left = new QVBoxLayout;
        left->setSpacing(2);
        left->addWidget(Image1, 1);
        left->addWidget(TrackBar1);
        auto* right = new QVBoxLayout;
        right->setSpacing(3);
        right->addWidget(lblPTS);
        right->addWidget(btnStartTime);
        right->addWidget(edtStartTime);
        right->addWidget(btnEndTime);
        right->addWidget(edtEndTime);
        right->addWidget(btnNextFrame);
        right->addWidget(chkCutClip);
        right->addStretch();
        l->addLayout(left, 1);
        l->addLayout(right);
    }

    grpAudioCodec =
        new RadioGroup("grpAudioCodec", tr("音频编码器"), qItems(AudioCodecItems()), 5, this);
    grpVideoCodec =
        new RadioGroup("grpVideoCodec", tr("视频编码器"), qItems(VideoCodecItems()), 5, this);

    grpVideoFilter = group("grpVideoFilter", tr("视频特效"));
    chkVertFlip = check("chkVertFlip", tr("垂直翻转"));
    chkHoriFlip = check("chkHoriFlip", tr("水平翻转"));
    chkNegate = check("chkNegate", tr("反面"));
    chkDeinterlace = check("chkDeinterlace", tr("反交错"));
    chkRotate = check("chkRotate", tr("旋转："));
    edtRotate = edit("edtRotate", 48);
    chkBrightness = check("chkBrightness", tr("亮度"));
    trbBrightness = slider("trbBrightness");
    btnBrightness = button("btnBrightness", tr("重置"));
    chkSaturation = check("chkSaturation", tr("饱和度"));
    trbSaturation = slider("trbSaturation");
    btnSaturation = button("btnSaturation", tr("重置"));
    chkHue = check("chkHue", tr("色调"));
    trbHue = slider("trbHue");
    btnHue = button("btnHue", tr("重置"));
    btn1 = button("btn1", tr("添加水印"));
    btn1->setMinimumHeight(44);
    {
        auto* l = new QGridLayout(grpVideoFilter);
        l->setVerticalSpacing(2);
        l->addWidget(chkVertFlip, 0, 0);
        l->addWidget(chkHoriFlip, 1, 0);
        l->addWidget(btn1, 0, 1, 2, 2, Qt::AlignLeft | Qt::AlignVCenter);
        l->addWidget(chkNegate, 2, 0);
        auto* row = new QHBoxLayout;
        row->addWidget(chkDeinterlace);
        row->addSpacing(8);
        row->addWidget(chkRotate);
        row->addWidget(edtRotate);
        row->addStretch();
        l->addLayout(row, 2, 1, 1, 2);
        l->addWidget(chkBrightness, 3, 0);
        l->addWidget(trbBrightness, 3, 1);
        l->addWidget(btnBrightness, 3, 2);
        l->addWidget(chkSaturation, 4, 0);
        l->addWidget(trbSaturation, 4, 1);
        l->addWidget(btnSaturation, 4, 2);
        l->addWidget(chkHue, 5, 0);
        l->addWidget(trbHue, 5, 1);
        l->addWidget(btnHue, 5, 2);
        l->setColumnStretch(1, 1);
    }

    lblMuxing = label("lblMuxing", "Muxing");
    muxing = edit("muxing", 130);
    auto* lblMuxingNote = label("lblMuxingNote", tr("*针对buffer错误修改"));
    lblOutPath = label("lblOutPath", tr("输出文件夹"));
    edtOutPath = edit("edtOutPath");
    edtOutPath->setReadOnly(true);
    edtOutPath->setMinimumWidth(190);
    greyBackground(edtOutPath);
    btnOutPath = button("btnOutPath", tr("打开..."));
    chkOverwrite = check("chkOverwrite", tr("覆盖已存在文件"));
    auto* lblSpeed = label("lblSpeed", tr("速度"));
    ComboSpeed = new QComboBox(this);
    ComboSpeed->setObjectName("ComboSpeed");
    ComboSpeed->addItems(qItems(SpeedItems()));
    ComboSpeed->setMinimumWidth(150);
    auto* lblSpeedNote = label("lblSpeedNote", tr("*从上到下速度由快到慢但越慢画质\n"
                                                  "   越好 一般推荐ultrafast或者medium\n"
                                                  "  可根据需求自行调整最适合的"));
    btn2 = button("btn2", tr("另存为..."));
    btnOk = button("btnOk", tr("确定"));
    btnCancel = button("btnCancel", tr("关闭"));
    btnOk->setDefault(true);
    for (QPushButton* b : {btn2, btnOk, btnCancel})
        b->setMinimumWidth(84);

    // ---- Hidden controls (loaded from presets, read by the builder) ----
    grpHook = group("grpHook", "Hook");
    chkVideoInputHook = new QCheckBox("Video Input Hook", grpHook);
    chkVideoInputHook->setObjectName("chkVideoInputHook");
    chkVideoOutputHook = new QCheckBox("Video Output Hook", grpHook);
    chkVideoOutputHook->setObjectName("chkVideoOutputHook");
    chkAudioHook = new QCheckBox("Audio Hook", grpHook);
    chkAudioHook->setObjectName("chkAudioHook");
    grpHook->hide();
    chkWaterMark = check("chkWaterMark", "WaterMark");
    chkWaterMark->hide();
    EditWaterPicPath = edit("EditWaterPicPath");
    EditWaterPicPath->hide();
    ComboWaterPosition = new QComboBox(this);
    ComboWaterPosition->setObjectName("ComboWaterPosition");
    ComboWaterPosition->addItems(qItems(WaterPositionItems()));
    ComboWaterPosition->hide();

    // ---- Arrangement ----
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(8);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    auto pair = [](QWidget* a, QWidget* b) {
        auto* l = new QHBoxLayout;
        l->setSpacing(6);
        l->addWidget(a, 1);
        l->addWidget(b, 1);
        return l;
    };
    left->addWidget(grpAVFileInfo);
    left->addWidget(grpFormats);
    left->addLayout(pair(grpNorm, grpAudioChannels));
    left->addWidget(grpAudioSampleRate);
    {
        auto* l = new QHBoxLayout;
        l->setSpacing(6);
        l->addWidget(grpAudioVolume, 2);
        l->addWidget(grpFrameRate, 3);
        left->addLayout(l);
    }
    {
        auto* l = new QHBoxLayout;
        l->setSpacing(6);
        l->addWidget(grpFrameSize, 4);
        l->addWidget(grpCustomFrameSize, 5);
        left->addLayout(l);
    }
    left->addWidget(grpAspectRatio);
    left->addWidget(grpBitRate);
    left->addWidget(grpPadCrop);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(grpCutClip, 1);
    right->addWidget(grpAudioCodec);
    right->addWidget(grpVideoCodec);
    right->addWidget(grpVideoFilter);
    auto* bottom = new QGridLayout;
    bottom->setHorizontalSpacing(6);
    bottom->setVerticalSpacing(4);
    bottom->addWidget(lblMuxing, 0, 0, Qt::AlignRight);
    {
        auto* l = new QHBoxLayout;
        l->addWidget(muxing);
        l->addWidget(lblMuxingNote);
        l->addStretch();
        bottom->addLayout(l, 0, 1, 1, 2);
    }
    bottom->addWidget(lblOutPath, 1, 0, Qt::AlignRight);
    bottom->addWidget(edtOutPath, 1, 1);
    bottom->addWidget(btnOutPath, 1, 2);
    bottom->addWidget(chkOverwrite, 2, 1);
    bottom->addWidget(lblSpeed, 3, 0, Qt::AlignRight);
    bottom->addWidget(ComboSpeed, 3, 1, Qt::AlignLeft);
    bottom->addWidget(lblSpeedNote, 4, 0, 3, 2, Qt::AlignLeft | Qt::AlignTop);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(btn2);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    bottom->addLayout(buttons, 2, 2, 5, 1, Qt::AlignBottom | Qt::AlignRight);
    bottom->setColumnStretch(1, 1);
    right->addLayout(bottom);

    // An enlarged dialog gives all it grows by to the right column, and there to the clip
    // cutter; the left column keeps its size and place.
    root->addLayout(left, 0);
    root->addLayout(right, 1);

    // Groups keep their content close to the frame so that the window fits small screens.
    for (QGroupBox* g : findChildren<QGroupBox*>()) {
        if (QLayout* l = g->layout()) {
            l->setContentsMargins(8, 2, 8, 4);
            l->setSpacing(qMin(l->spacing(), 4));
        }
    }

    // ---- Handlers ----
    connect(btnOk, &QPushButton::clicked, this, &TfrmOption::btnOkClick);
    connect(btn2, &QPushButton::clicked, this, &TfrmOption::btn2Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOutPath, &QPushButton::clicked, this, &TfrmOption::btnOutPathClick);
    connect(btnAddCboFrameSize, &QPushButton::clicked, this, &TfrmOption::btnAddCboFrameSizeClick);
    connect(btn1, &QPushButton::clicked, this, &TfrmOption::btn1Click);
    connect(btnBrightness, &QPushButton::clicked, this,
            [this] { trbBrightness->setValue(kDefaultBrightness); });
    connect(btnSaturation, &QPushButton::clicked, this,
            [this] { trbSaturation->setValue(kDefaultSaturation); });
    connect(btnHue, &QPushButton::clicked, this, [this] { trbHue->setValue(kDefaultHue); });
    connect(TrackBar1, &QSlider::valueChanged, this, &TfrmOption::TrackBar1Change);
    connect(btnNextFrame, &QPushButton::clicked, this, &TfrmOption::btnNextFrameClick);
    connect(btnStartTime, &QPushButton::clicked, this, &TfrmOption::btnStartTimeClick);
    connect(btnEndTime, &QPushButton::clicked, this, &TfrmOption::btnEndTimeClick);
    connect(Image1, &PreviewImage::clicked, this, &TfrmOption::Image1Click);
    connect(Image1, &PreviewImage::resized, this, [this] {
        Image1->Canvas().fill(kSkyBlue);
        if (!FBitmap.isNull())
            DrawFitted(Image1->Canvas(), FBitmap);
        Image1->update();
    });

    // A typed time is taken with Enter (which must not press the dialog's default button) or
    // when the box is left.
    for (QLineEdit* box : {edtStartTime, edtEndTime}) {
        box->installEventFilter(this);
        connect(box, &QLineEdit::editingFinished, this, [this, box] { TypedCutTime(box); });
    }

    // Keys of the clip cutter; a text box that has the focus keeps its own keys.
    auto key = [this](const QKeySequence& sequence, auto handler) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    key(QKeySequence(Qt::Key_Right), [this] { StepPreview(1); });
    key(QKeySequence(Qt::Key_Left), [this] { StepPreview(-1); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { StepPreviewSeconds(1); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { StepPreviewSeconds(-1); });
    key(QKeySequence(Qt::Key_Home), [this] { StepPreview(-TrackBar1->maximum() - 1); });
    key(QKeySequence(Qt::Key_End), [this] { StepPreview(TrackBar1->maximum() + 1); });
    key(QKeySequence(Qt::Key_I), [this] { btnStartTimeClick(); });
    key(QKeySequence(Qt::Key_O), [this] { btnEndTimeClick(); });

    for (QLineEdit* box : {edtW, edtH})
        connect(box, &QLineEdit::textChanged, this, &TfrmOption::ShowFrameSizeNote);
    for (RadioGroup* g : {grpFormats, grpVideoCodec})
        connect(g, &RadioGroup::ItemIndexChanged, this, &TfrmOption::ShowFrameSizeNote);

    m_sizeFilter = new FrameSizeKeyFilter([this] { frameSizeRefused(); }, this);
    edtW->installEventFilter(m_sizeFilter);
    edtH->installEventFilter(m_sizeFilter);
}

void TfrmOption::wireEnablingRules() {
    for (const EnablingRule& rule : EnablingRules()) {
        auto* box = findChild<QCheckBox*>(rule.checkBox);
        if (!box)
            continue;
        std::vector<QWidget*> controls;
        for (const char* name : rule.controls)
            if (auto* w = findChild<QWidget*>(name))
                controls.push_back(w);
        auto apply = [controls](bool checked) {
            for (QWidget* w : controls)
                w->setEnabled(checked);
        };
        connect(box, &QCheckBox::toggled, this, apply);
        apply(box->isChecked());
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

ConversionSettings TfrmOption::Settings() const {
    ConversionSettings s = m_fields;
    s.grpFormats = grpFormats->ItemIndex();
    s.grpNorm = grpNorm->ItemIndex();
    s.grpVideoCodec = grpVideoCodec->ItemIndex();
    s.grpAudioCodec = grpAudioCodec->ItemIndex();
    s.ComboSpeed = ComboSpeed->currentIndex();
    s.muxing = ss(muxing->text());

    s.cboFrameSize = cboFrameSize->currentIndex();
    s.FCustomFrameSizes.clear();
    for (int i = kBuiltInFrameSizeCount; i < cboFrameSize->count(); ++i)
        s.FCustomFrameSizes.push_back(ss(cboFrameSize->itemText(i)));
    s.grpFrameRate = grpFrameRate->ItemIndex();
    s.grpAspectRatio = grpAspectRatio->ItemIndex();
    s.edtVideoBitRate = ss(edtVideoBitRate->text());
    s.chkCrop = checkState(chkCrop);
    s.edtCropTop = ss(edtCropTop->text());
    s.edtCropBottom = ss(edtCropBottom->text());
    s.edtCropLeft = ss(edtCropLeft->text());
    s.edtCropRight = ss(edtCropRight->text());
    s.chkPad = checkState(chkPad);
    s.edtPadTop = ss(edtPadTop->text());
    s.edtPadBottom = ss(edtPadBottom->text());
    s.edtPadLeft = ss(edtPadLeft->text());
    s.edtPadRight = ss(edtPadRight->text());
    s.chkVertFlip = checkState(chkVertFlip);
    s.chkHoriFlip = checkState(chkHoriFlip);
    s.chkNegate = checkState(chkNegate);
    s.chkDeinterlace = checkState(chkDeinterlace);
    s.chkRotate = checkState(chkRotate);
    s.edtRotate = ss(edtRotate->text());
    s.chkBrightness = checkState(chkBrightness);
    s.trbBrightness = trbBrightness->value();
    s.chkSaturation = checkState(chkSaturation);
    s.trbSaturation = trbSaturation->value();
    s.chkHue = checkState(chkHue);
    s.trbHue = trbHue->value();

    s.grpAudioChannels = grpAudioChannels->ItemIndex();
    s.grpAudioSampleRate = grpAudioSampleRate->ItemIndex();
    s.edtAudioBitRate = ss(edtAudioBitRate->text());
    s.chkAudioVolume = checkState(chkAudioVolume);
    s.edtAudioVolume = ss(edtAudioVolume->text());

    s.chkCutClip = checkState(chkCutClip);

    s.edtOutPath = outPathSetting(edtOutPath->text());
    s.chkOverwrite = checkState(chkOverwrite);

    s.chkWaterMark = checkState(chkWaterMark);
    s.EditWaterPicPath = ss(EditWaterPicPath->text());
    s.ComboWaterPosition = ComboWaterPosition->currentIndex();

    s.chkVideoInputHook = checkState(chkVideoInputHook);
    s.chkVideoOutputHook = checkState(chkVideoOutputHook);
    s.chkAudioHook = checkState(chkAudioHook);
    return s;
}

void TfrmOption::ApplySettings(const ConversionSettings& settings) {
    ConversionSettings s = settings;
    s.ClampToControls();

    // Fields
    m_fields.FStartTime = s.FStartTime;
    m_fields.FEndTime = s.FEndTime;
    m_fields.FFirstPTS = s.FFirstPTS;
    m_fields.FVideoStreamIndex = s.FVideoStreamIndex;
    m_fields.FAudioStreamIndex = s.FAudioStreamIndex;
    m_fields.FTempleteKey = s.FTempleteKey;
    m_fields.FTempleteName = s.FTempleteName;
    m_fields.FDefautTempleteKey = s.FDefautTempleteKey;

    grpFormats->SetItemIndex(s.grpFormats);
    grpNorm->SetItemIndex(s.grpNorm);
    grpVideoCodec->SetItemIndex(s.grpVideoCodec);
    grpAudioCodec->SetItemIndex(s.grpAudioCodec);
    ComboSpeed->setCurrentIndex(s.ComboSpeed);
    muxing->setText(qs(s.muxing));

    // Custom frame sizes follow the built-in ones.
    while (cboFrameSize->count() > kBuiltInFrameSizeCount)
        cboFrameSize->removeItem(cboFrameSize->count() - 1);
    for (const std::string& item : s.FCustomFrameSizes)
        cboFrameSize->addItem(qs(item));
    cboFrameSize->setCurrentIndex(s.cboFrameSize);
    grpFrameRate->SetItemIndex(s.grpFrameRate);
    grpAspectRatio->SetItemIndex(s.grpAspectRatio);
    edtVideoBitRate->setText(qs(s.edtVideoBitRate));
    edtCropTop->setText(qs(s.edtCropTop));
    edtCropBottom->setText(qs(s.edtCropBottom));
    edtCropLeft->setText(qs(s.edtCropLeft));
    edtCropRight->setText(qs(s.edtCropRight));
    setCheckState(chkCrop, s.chkCrop);
    edtPadTop->setText(qs(s.edtPadTop));
    edtPadBottom->setText(qs(s.edtPadBottom));
    edtPadLeft->setText(qs(s.edtPadLeft));
    edtPadRight->setText(qs(s.edtPadRight));
    setCheckState(chkPad, s.chkPad);
    setCheckState(chkVertFlip, s.chkVertFlip);
    setCheckState(chkHoriFlip, s.chkHoriFlip);
    setCheckState(chkNegate, s.chkNegate);
    setCheckState(chkDeinterlace, s.chkDeinterlace);
    edtRotate->setText(qs(s.edtRotate));
    setCheckState(chkRotate, s.chkRotate);
    trbBrightness->setValue(s.trbBrightness);
    setCheckState(chkBrightness, s.chkBrightness);
    trbSaturation->setValue(s.trbSaturation);
    setCheckState(chkSaturation, s.chkSaturation);
    trbHue->setValue(s.trbHue);
    setCheckState(chkHue, s.chkHue);

    grpAudioChannels->SetItemIndex(s.grpAudioChannels);
    grpAudioSampleRate->SetItemIndex(s.grpAudioSampleRate);
    edtAudioBitRate->setText(qs(s.edtAudioBitRate));
    edtAudioVolume->setText(qs(s.edtAudioVolume));
    setCheckState(chkAudioVolume, s.chkAudioVolume);

    setCheckState(chkCutClip, s.chkCutClip);
    ShowCutRange();

    edtOutPath->setText(outPathText(s.edtOutPath));
    setCheckState(chkOverwrite, s.chkOverwrite);

    setCheckState(chkWaterMark, s.chkWaterMark);
    EditWaterPicPath->setText(qs(s.EditWaterPicPath));
    ComboWaterPosition->setCurrentIndex(s.ComboWaterPosition);

    setCheckState(chkVideoInputHook, s.chkVideoInputHook);
    setCheckState(chkVideoOutputHook, s.chkVideoOutputHook);
    setCheckState(chkAudioHook, s.chkAudioHook);
}

// ---------------------------------------------------------------------------------------------
// Presets

QString TfrmOption::TempleteKey() const {
    return qs(m_fields.FTempleteKey);
}
void TfrmOption::SetTempleteKey(const QString& key) {
    m_fields.FTempleteKey = ss(key);
}
QString TfrmOption::TempleteName() const {
    return qs(m_fields.FTempleteName);
}
void TfrmOption::SetTempleteName(const QString& name) {
    m_fields.FTempleteName = ss(name);
}
QString TfrmOption::PresetPath() const {
    return qs(m_store.Path());
}

void TfrmOption::OpenPresetStore() {
    if (m_store.IsOpen())
        return;
    ConversionSettings s = Settings();
    try {
        m_store.OpenPresetStore(s);
    } catch (...) {
        // A preset that stopped half-way keeps what it applied so far.
        ApplySettings(s);
        throw;
    }
    ApplySettings(s);
}

bool TfrmOption::LoadFileSetting(const QString& key) {
    OpenPresetStore();
    ConversionSettings s = Settings();
    bool found = false;
    try {
        found = m_store.LoadFileSetting(s, ss(key));
    } catch (...) {
        ApplySettings(s);
        throw;
    }
    if (found)
        ApplySettings(s);
    return found;
}

void TfrmOption::SaveFileSetting(const QString& key, const QString& name) {
    OpenPresetStore();
    m_store.SaveFileSetting(Settings(), ss(key), ss(name));
}

const nlohmann::ordered_json* TfrmOption::FindFileExtJsonNode(const QString& key) {
    OpenPresetStore();
    ConversionSettings s = Settings();
    return m_store.FindFileExtJsonNode(s, ss(key));
}

bool TfrmOption::DeleteSetting(const QString& key) {
    try {
        OpenPresetStore();
    } catch (const std::exception&) {
        return false;
    }
    ConversionSettings s = Settings();
    const bool ok = m_store.DeleteSetting(s, ss(key));
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TfrmOption::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        if (QScreen* scr = screen()) {
            const QRect area = scr->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    try {
        OpenPresetStore();
    } catch (const std::exception& e) {
        showStoreError(e);
    }
    if (QRadioButton* b = grpFormats->Button(grpFormats->ItemIndex()))
        if (b->isEnabled() && b->focusPolicy() != Qt::NoFocus)
            b->setFocus();
}

void TfrmOption::done(int result) {
    if (result == QDialog::Accepted && closeRefused()) {
        message(QMessageBox::Information,
                tr("Input folder is located in CD-ROM, please select output folder."));
        btnOutPath->setFocus();
        return;
    }
    QDialog::done(result);
}

bool TfrmOption::closeRefused() {
    QString path = edtOutPath->text();
    if (outPathSetting(path) == kSameFolderMarker) {
        if (!FDecoder || FDecoder->FileName().empty())
            return false;
        path = qs(FDecoder->FileName());
    }
    return IsOnOpticalDrive(ss(path), *m_mounts);
}

void TfrmOption::btnOkClick() {
    try {
        if (TempleteName().isEmpty()) {
            QString name = inputBox(tr(kNameCaption), tr(kNamePrompt), QString());
            if (name.isEmpty())
                name = tr(kUnnamedPreset);
            SetTempleteName(name);
            SetTempleteKey(qs(GencreateKey()));
        }
        SaveFileSetting(TempleteKey(), TempleteName());
    } catch (const std::exception& e) {
        showStoreError(e);
    }
    done(QDialog::Accepted);
}

void TfrmOption::btn2Click() {
    try {
        const QString name = inputBox(tr(kNameCaption), tr(kNamePrompt), TempleteName());
        if (!name.isEmpty() && name != TempleteName()) {
            SetTempleteName(name);
            SetTempleteKey(qs(GencreateKey()));
            SaveFileSetting(TempleteKey(), TempleteName());
            message(QMessageBox::NoIcon, tr("另存为成功"));
        }
    } catch (const std::exception& e) {
        showStoreError(e);
    }
    done(QDialog::Accepted);
}

QString TfrmOption::inputBox(const QString& caption, const QString& prompt,
                             const QString& defaultText) {
    std::optional<QString> answer;
    if (m_inputQuery) {
        answer = m_inputQuery(caption, prompt, defaultText);
    } else {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, defaultText, &ok);
        if (ok)
            answer = text;
    }
    // A cancelled input box answers with its default text.
    return answer ? *answer : defaultText;
}

void TfrmOption::message(QMessageBox::Icon icon, const QString& text) {
    const QString caption = QGuiApplication::applicationDisplayName();
    if (m_message) {
        m_message(icon, caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

void TfrmOption::showStoreError(const std::exception& e) {
    message(QMessageBox::Critical, QString::fromUtf8(e.what()));
}

// ---------------------------------------------------------------------------------------------
// Custom frame size and output folder

void TfrmOption::frameSizeRefused() {
    message(QMessageBox::NoIcon, tr(kSizeMessage));
}

void TfrmOption::ShowFrameSizeNote() {
    bool numbers = false;
    const int w = edtW->text().trimmed().toInt(&numbers);
    const int h = numbers ? edtH->text().trimmed().toInt(&numbers) : 0;
    const std::optional<AdaptedFrameSize> adapted =
        numbers ? AdaptedCustomFrameSize(Settings(), *m_env, w, h) : std::nullopt;
    if (!adapted) {
        lblFrameSizeNote->clear();
        lblFrameSizeNote->setToolTip(QString());
        return;
    }
    lblFrameSizeNote->setText(
        tr("%1x%2 将变为 %3x%4").arg(w).arg(h).arg(adapted->width).arg(adapted->height));
    lblFrameSizeNote->setToolTip(tr("编码器 %1 只接受宽为 %2 的倍数、高为 %3 的倍数的尺寸。")
                                     .arg(QString::fromStdString(adapted->encoder))
                                     .arg(adapted->multiple.width)
                                     .arg(adapted->multiple.height));
}

void TfrmOption::btnAddCboFrameSizeClick() {
    cboFrameSize->addItem(edtW->text() + "x" + edtH->text());
    cboFrameSize->setCurrentIndex(cboFrameSize->count() - 1);
}

QString TfrmOption::sourceFolder() const {
    if (!FDecoder || FDecoder->FileName().empty())
        return QString();
    return QFileInfo(qs(FDecoder->FileName())).absolutePath();
}

void TfrmOption::btnOutPathClick() {
    QString folder = edtOutPath->text();
    if (outPathSetting(folder) == kSameFolderMarker)
        folder = sourceFolder();
    if (!SelectFolder(tr("Select Output Folder"), folder))
        return;
    if (IsOnOpticalDrive(ss(folder), *m_mounts)) {
        message(QMessageBox::Information, tr("Output folder cannot be located in CD-ROM."));
        return;
    }
    edtOutPath->setText(folder);
}

bool TfrmOption::SelectFolder(const QString& title, QString& folder) {
    QString start;
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        start = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    std::optional<QString> chosen;
    if (m_chooseFolder) {
        chosen = m_chooseFolder(title, start);
    } else {
        const QString dir =
            QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
        if (!dir.isEmpty())
            chosen = dir;
    }
    if (!chosen || chosen->isEmpty())
        return false;
    folder = QDir::cleanPath(*chosen);
    if (!folder.endsWith('/'))
        folder += '/';
    return true;
}

// ---------------------------------------------------------------------------------------------
// Watermark editor

void TfrmOption::btn1Click() {
    // Without a preview frame (an audio file, nothing decoded yet) there is nothing to place
    // watermarks on.
    if (FBitmap.isNull() || FBitmap.width() * FBitmap.height() == 0)
        return;
    // One editor for the dialog's life, so its watermarks last from one opening to the next.
    if (!m_waterMark)
        m_waterMark = new TfrmWaterMark(this);
    m_waterMark->Edit(FBitmap, qs(FormatPTS(FCurrentPTS)));
    // Only saved items come back; items added and then left unsaved are not watermarks yet.
    std::vector<WatermarkItem> items = m_waterMark->WaterItems();
    if (!items.empty()) {
        FWaterList = std::move(items);
        chkWaterMark->setChecked(true);
    } else {
        FWaterList.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Clip cutter

void TfrmOption::SetDecoder(engine::FFDecoder* decoder, bool preview) {
    // The cut range is reset when the dialog is created, never by a decoder: a range chosen on
    // one file, or loaded with a preset before the first file arrived, applies to every file.
    ResetPreview(false);
    FDecoder = decoder;
    m_origin = 0;
    if (!decoder) {
        mmoAVFileInfo->clear();
        m_hasVideo = false;
        return;
    }

    mmoAVFileInfo->setPlainText(qs(decoder->FileInfoText()));
    m_fields.FVideoStreamIndex = decoder->FirstVideoStreamIndex();
    m_fields.FAudioStreamIndex = decoder->FirstAudioStreamIndex();
    m_hasVideo = m_fields.FVideoStreamIndex >= 0;

    const engine::TFileStreamInfo info = decoder->FileStreamInfo();
    m_origin = TimeOrigin(info.StartTime);
    const bool durationKnown = info.Duration != engine::kNoTime;
    TrackBar1->setEnabled(durationKnown && decoder->FormatName() != "image2");
    if (durationKnown)
        FDuration = info.Duration;

    engine::TVideoStreamInfo video;
    const bool haveVideoInfo = m_hasVideo && decoder->FirstVideoStreamInfo(video);
    FFrames = FrameCount(haveVideoInfo, video.FrameRateNum, video.FrameRateDen,
                         video.DurationScaled, durationKnown, info.Duration, FFrames);

    if (!preview) {
        if (m_hasVideo && m_fields.FFirstPTS == kUnsetFirstPTS && Settings().CutApplies())
            DecodeNextFrame();
        AdjustTrackBar();
        ShowCutRange();
        return;
    }
    if (m_hasVideo)
        DecodeNextFrame();
    // Moving through the file is decoded on the preview decoder's own thread, from the frame
    // shown now.
    m_preview->Open(decoder->FileName());
    AdjustTrackBar();
    ShowCutRange();
}

void TfrmOption::ResetPreview(bool resetClip) {
    FCurrentPTS = 0;
    lblPTS->setText(qs(FormatPTS(FCurrentPTS)));

    FBitmap = QImage();
    m_frame = engine::TBitmap32();
    Image1->Canvas().fill(kSkyBlue);
    Image1->update();

    TrackBar1->setEnabled(false);
    TrackBar1->setValue(0);
    AdjustTrackBar();

    if (resetClip) {
        FDuration = 0;
        FFrames = 0;
        ConversionSettings s = Settings();
        s.ResetClipState();
        m_fields.FFirstPTS = s.FFirstPTS;
        m_fields.FStartTime = s.FStartTime;
        m_fields.FEndTime = s.FEndTime;
        setCheckState(chkCutClip, s.chkCutClip);
        TrackBar1->SetSelStart(0);
        TrackBar1->SetSelEnd(0);
        edtStartTime->setText(kCutTimeUnset);
        edtEndTime->setText(kCutTimeUnset);
    }
}

void TfrmOption::ShowCutRange() {
    const CutRangeTexts t = CutRangeDisplay(m_fields.FStartTime, m_fields.FEndTime);
    edtStartTime->setText(t.start.empty() ? QString(kCutTimeUnset) : qs(t.start));
    edtEndTime->setText(t.end.empty() ? QString(kCutTimeUnset) : qs(t.end));
    if (FDuration > 0) {
        const int maximum = TrackBar1->maximum();
        TrackBar1->SetSelStart(
            t.start.empty() ? 0 : TrackPositionOfTime(m_fields.FStartTime, maximum, FDuration));
        TrackBar1->SetSelEnd(
            t.end.empty() ? 0 : TrackPositionOfTime(m_fields.FEndTime, maximum, FDuration));
    }
}

void TfrmOption::AdjustTrackBar() {
    const bool wasEnabled = TrackBar1->isEnabled();
    TrackBar1->setEnabled(false);
    const TrackBarLayout l =
        AdjustTrackBarLayout(TrackBar1->value(), TrackBar1->maximum(), FFrames);
    TrackBar1->setMaximum(l.maximum);
    TrackBar1->setTickInterval(l.tickFrequency);
    TrackBar1->setPageStep(l.pageSize);
    TrackBar1->setValue(l.position);
    FLastPosition = l.position;
    TrackBar1->setEnabled(wasEnabled);
    TrackBar1->SetSliderVisible(wasEnabled);
}

void TfrmOption::ShowCurrentFrame() {
    // Times are shown and stored from the start of the file, as players show them and as the
    // encoder reads "-ss".
    FCurrentPTS = FileTime(FDecoder->FramePTS(), m_origin);
    if (m_fields.FFirstPTS == kUnsetFirstPTS)
        m_fields.FFirstPTS = FCurrentPTS;
    lblPTS->setText(qs(FormatPTS(FCurrentPTS)));
    if (!FChanging && FDuration > 0) {
        FlagGuard guard(FChanging);
        TrackBar1->setValue(TrackPositionOfTime(FCurrentPTS, TrackBar1->maximum(), FDuration));
    }
    if (FDecoder->CopyToBitmap(m_frame)) {
        FBitmap = QImage(m_frame.Pixels.data(), m_frame.Width, m_frame.Height, m_frame.Stride,
                         QImage::Format_RGB32);
        DrawFitted(Image1->Canvas(), FBitmap);
        Image1->update();
    }
}

void TfrmOption::DecodeNextFrame() {
    if (FDecoder && FDecoder->Decode(-1))
        ShowCurrentFrame();
}

void TfrmOption::DrawFitted(QImage& canvas, const QImage& bitmap) {
    const FitRect r = FittedRect(bitmap.width(), bitmap.height(), canvas.width(), canvas.height());
    if (r.w <= 0 || r.h <= 0)
        return;
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(r.x, r.y, r.w, r.h), bitmap);
}

void TfrmOption::TrackBar1Change(int position) {
    if (!m_hasVideo) {
        // Without video the bar is a clock in tenths of a second; nothing is decoded.
        FCurrentPTS = TrackPositionTime(position, TrackBar1->maximum(), FDuration);
        lblPTS->setText(qs(FormatPTS(FCurrentPTS)));
        return;
    }
    if (FChanging || !TrackBar1->isEnabled() || position == FLastPosition || !FDecoder)
        return;
    // The frame is decoded on the preview decoder's thread: the bar answers the hand at once,
    // and only the newest position is decoded when the hand is faster than the decoder.
    const int64_t target = TrackPositionTime(position, TrackBar1->maximum(), FDuration);
    const PreviewRequest::Kind kind =
        RequestKindFor(position, FLastPosition, m_preview->Outstanding() > 0);
    m_preview->Request(kind, target > 0 ? target + m_origin : 0);
    FLastPosition = position;
}

void TfrmOption::PreviewFrameArrived(const PreviewFrame& frame) {
    if (frame.image.isNull())
        return;
    FCurrentPTS = FileTime(frame.pts, m_origin);
    if (m_fields.FFirstPTS == kUnsetFirstPTS)
        m_fields.FFirstPTS = FCurrentPTS;
    lblPTS->setText(qs(FormatPTS(FCurrentPTS)));
    // A frame the user asked for with the bar leaves the bar where the user put it; the frame of
    // "下一帧" moves the bar to its place, once the preview has caught up.
    if (frame.final && frame.serial == m_barFollowsSerial && m_preview->Outstanding() == 0 &&
        !FChanging && FDuration > 0) {
        FlagGuard guard(FChanging);
        TrackBar1->setValue(TrackPositionOfTime(FCurrentPTS, TrackBar1->maximum(), FDuration));
    }
    FBitmap = frame.image;
    DrawFitted(Image1->Canvas(), FBitmap);
    Image1->update();
    if (frame.final && m_preview->Outstanding() == 0 && m_pendingMark != PendingMark::None) {
        const PendingMark mark = m_pendingMark;
        m_pendingMark = PendingMark::None;
        mark == PendingMark::Start ? btnStartTimeClick() : btnEndTimeClick();
    }
}

bool TfrmOption::PreviewBusy() const {
    return m_preview->Outstanding() > 0;
}

bool TfrmOption::WaitForPreview(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (PreviewBusy() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    return !PreviewBusy();
}

void TfrmOption::StepPreview(int positions) {
    if (!TrackBar1->isEnabled())
        return;
    TrackBar1->setValue(
        std::clamp(TrackBar1->value() + positions, TrackBar1->minimum(), TrackBar1->maximum()));
}

void TfrmOption::StepPreviewSeconds(int seconds) {
    if (!TrackBar1->isEnabled() || FDuration <= 0)
        return;
    const int64_t wanted =
        std::clamp<int64_t>(FCurrentPTS + seconds * int64_t(1000000), 0, FDuration);
    StepPreview(TrackPositionOfTime(wanted, TrackBar1->maximum(), FDuration) - TrackBar1->value());
}

bool TfrmOption::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == edtStartTime || watched == edtEndTime) && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            TypedCutTime(static_cast<QLineEdit*>(watched));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmOption::TypedCutTime(QLineEdit* box) {
    if (!box->isModified())
        return;
    box->setModified(false);
    const std::optional<int64_t> typed = ParseTimeText(ss(box->text()));
    if (!typed) {
        ShowCutRange();
        message(QMessageBox::Warning,
                tr("这不是时间：请输入 时:分:秒.毫秒（如 00:01:23.500）或秒数（如 83.5）。"));
        return;
    }
    const bool start = box == edtStartTime;
    const int64_t time = FDuration > 0 ? std::min(*typed, FDuration) : *typed;
    if (!m_hasVideo || !FDecoder || !TrackBar1->isEnabled()) {
        // Without frames to show the mark takes the time itself.
        if (m_hasVideo && FDecoder) {
            ShowCutRange();
            return;
        }
        FCurrentPTS = time;
        lblPTS->setText(qs(FormatPTS(FCurrentPTS)));
        if (FDuration > 0) {
            FlagGuard guard(FChanging);
            TrackBar1->setValue(TrackPositionOfTime(time, TrackBar1->maximum(), FDuration));
        }
        start ? btnStartTimeClick() : btnEndTimeClick();
        return;
    }
    // The preview goes to the frame shown at that time, and the mark is set on it once it is
    // there, as the mark buttons set it on the frame shown.
    m_pendingMark = start ? PendingMark::Start : PendingMark::End;
    m_preview->Request(PreviewRequest::Kind::Exact, time > 0 ? time + m_origin : 0);
    if (FDuration > 0) {
        FlagGuard guard(FChanging);
        TrackBar1->setValue(TrackPositionOfTime(time, TrackBar1->maximum(), FDuration));
    }
    FLastPosition = TrackBar1->value();
}

void TfrmOption::btnNextFrameClick() {
    if (m_hasVideo && FDecoder)
        m_barFollowsSerial = m_preview->Request(PreviewRequest::Kind::Next);
}

void TfrmOption::btnStartTimeClick() {
    TrackBar1->SetSelStart(TrackBar1->value());
    edtStartTime->setText(qs(FormatPTS(FCurrentPTS)));
    ConversionSettings s = Settings();
    s.SetStartPoint(FCurrentPTS);
    m_fields.FStartTime = s.FStartTime;
    chkCutClip->setEnabled(s.chkCutClip.enabled);
}

void TfrmOption::btnEndTimeClick() {
    TrackBar1->SetSelEnd(TrackBar1->value());
    edtEndTime->setText(qs(FormatPTS(FCurrentPTS)));
    ConversionSettings s = Settings();
    s.SetEndPoint(FCurrentPTS);
    m_fields.FEndTime = s.FEndTime;
    chkCutClip->setEnabled(s.chkCutClip.enabled);
}

void TfrmOption::Image1Click() {
    if (FBitmap.width() == 0 || FBitmap.height() == 0)
        return;
    const QString caption = QString("%1x%2 @ %3")
                                .arg(FBitmap.width())
                                .arg(FBitmap.height())
                                .arg(qs(FormatPTS(FCurrentPTS)));
    const QImage copy = FBitmap.copy();
    if (m_fullSizeView)
        m_fullSizeView(copy, caption);
    else
        showFullSize(copy, caption);
}

void TfrmOption::showFullSize(const QImage& bitmap, const QString& caption) {
    QDialog view(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    view.setWindowTitle(caption);
    // A frame larger than the screen's free area is shown scaled down to fit it, title bar and
    // border included, so the whole view is on screen.
    QSize size = bitmap.size();
    QRect area;
    if (QScreen* scr = screen()) {
        area = scr->availableGeometry();
        const PictureSize fit =
            FitWithin(bitmap.width(), bitmap.height(), area.width() - 16, area.height() - 48);
        size = QSize(fit.w, fit.h);
    }
    view.setFixedSize(size);
    auto* picture = new PreviewImage("imgFullSize", size, &view);
    picture->Canvas() = size == bitmap.size()
                            ? bitmap.convertToFormat(QImage::Format_RGB32)
                            : bitmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
    picture->move(0, 0);
    connect(picture, &PreviewImage::clicked, &view, &QDialog::reject);
    // Enter and Escape close the view through an invisible default button.
    auto* close = new QPushButton(&view);
    close->setFixedSize(0, 0);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, &view, &QDialog::reject);
    if (area.isValid())
        view.move(std::max(area.left(), area.center().x() - size.width() / 2),
                  std::max(area.top() + 32, area.center().y() - size.height() / 2));
    view.exec();
}

// ---------------------------------------------------------------------------------------------
// Options of one file

SourceFileFacts TfrmOption::sourceFacts(const ConversionSettings& settings) const {
    SourceFileFacts facts;
    if (!FDecoder)
        return facts;
    facts.FileName = FDecoder->FileName();
    facts.ForceFormat = FDecoder->ForceFormat;
    engine::TVideoStreamInfo info;
    if (settings.FVideoStreamIndex >= 0 &&
        FDecoder->GetVideoStreamInfos(settings.FVideoStreamIndex, info)) {
        facts.Width = info.Width;
        facts.Height = info.Height;
    }
    engine::TVideoStreamInfo first;
    facts.VideoBitRate = FDecoder->FirstVideoStreamInfo(first) ? first.BitRate : -1;
    return facts;
}

engine::TInputOptions TfrmOption::InputOptions() const {
    const ConversionSettings s = Settings();
    return mc::InputOptions(s, sourceFacts(s));
}

engine::TOutputOptions TfrmOption::OutputOptions(const BatchNames& batchNames) const {
    const ConversionSettings s = Settings();
    return mc::OutputOptions(s, sourceFacts(s), WaterList(), *m_env, batchNames);
}

} // namespace mc
