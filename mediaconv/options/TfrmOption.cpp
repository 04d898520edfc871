#include "TfrmOption.h"

#include "ClipCutter.h"
#include "ClipMath.h"
#include "CustomFrameSize.h"
#include "FrameSizeKeyFilter.h"
#include "PreviewImage.h"
#include "SystemMountTable.h"
#include "RadioGroup.h"

#include "DecoderFacts.h"
#include "RealBuildEnvironment.h"
#include "SettingsFields.h"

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

const char* const kSizeMessage =
    QT_TRANSLATE_NOOP("mc::TfrmOption", "亲：视频尺寸必须是数字且只能输入大于0的不带小数点的数字");
const char* const kNameCaption = QT_TRANSLATE_NOOP("mc::TfrmOption", "模版名称");
const char* const kNamePrompt = QT_TRANSLATE_NOOP("mc::TfrmOption", "请输入名称");
const char* const kUnnamedPreset = QT_TRANSLATE_NOOP("mc::TfrmOption", "默认模版");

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

} // namespace

TfrmOption::TfrmOption(const QString& presetPath, QWidget* owner,
                       std::shared_ptr<const MountTable> mounts)
    : QDialog(owner), m_store(ss(presetPath)), m_mounts(std::move(mounts)) {
    if (!m_mounts)
        m_mounts = std::make_shared<SystemMountTable>();
    // A new preset file names its Default preset in the user's language.
    m_store.SetDefaultPresetName(ss(tr(kUnnamedPreset)));
    m_env = std::make_shared<RealBuildEnvironment>();
    setObjectName("frmOption");
    setWindowTitle(tr("输出选项"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    buildControls();
    keepGroupTitlesInside();
    bindFields();
    wireEnablingRules();

    // Creation: the Same-folder marker, an empty preview and clip state.
    edtOutPath->setText(outPathText(kSameFolderMarker));
    ApplySettings(ConversionSettings());
    grpCutClip->ResetClip();
    // The designed size is the smallest; the dialog can be enlarged.
    const QSize designed = sizeHint();
    setMinimumSize(designed);
    resize(designed);
}

void TfrmOption::keepGroupTitlesInside() {
    // The skin indents titles by 8 pixels with 3 on each side; 8 more keep the frame's corner.
    for (QGroupBox* g : findChildren<QGroupBox*>()) {
        const int needs = g->fontMetrics().horizontalAdvance(g->title()) + 22;
        if (!g->title().isEmpty() && std::max(g->minimumWidth(), g->sizeHint().width()) < needs)
            g->setMinimumWidth(needs);
    }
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
    grpCutClip = new ClipCutter(this);
    connect(grpCutClip, &ClipCutter::previewClicked, this, &TfrmOption::Image1Click);
    connect(grpCutClip, &ClipCutter::refused, this,
            [this](const QString& text) { message(QMessageBox::Warning, text); });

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

    lblMuxing = label("lblMuxing", tr("Muxing"));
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

void TfrmOption::bindFields() {
    for (const SettingsField& f : SettingsFields()) {
        if (f.holder != FieldHolder::Control)
            continue;
        QWidget* w = findChild<QWidget*>(f.name);
        bool fits = false;
        switch (f.kind) {
        case FieldKind::Check:
            fits = qobject_cast<QCheckBox*>(w) != nullptr;
            break;
        case FieldKind::Radio:
            fits = qobject_cast<RadioGroup*>(w) != nullptr;
            break;
        case FieldKind::List:
            fits = qobject_cast<QComboBox*>(w) != nullptr;
            break;
        case FieldKind::TrackBar:
            fits = qobject_cast<QSlider*>(w) != nullptr;
            break;
        case FieldKind::Text:
            fits = qobject_cast<QLineEdit*>(w) != nullptr;
            break;
        case FieldKind::Integer:
        case FieldKind::Time:
            break;
        }
        // A control renamed without its field is the program's mistake: stop at once, naming it.
        if (!fits)
            qFatal("Option dialog: no control of the right kind for the setting %s", f.name);
        m_bound.push_back({&f, w});
    }
}

ConversionSettings TfrmOption::Settings() const {
    ConversionSettings s = m_fields;
    for (const auto& [f, w] : m_bound) {
        switch (f->kind) {
        case FieldKind::Check:
            s.*f->check = checkState(static_cast<QCheckBox*>(w));
            break;
        case FieldKind::Radio:
            s.*f->number = static_cast<RadioGroup*>(w)->ItemIndex();
            break;
        case FieldKind::List:
            s.*f->number = static_cast<QComboBox*>(w)->currentIndex();
            break;
        case FieldKind::TrackBar:
            s.*f->number = static_cast<QSlider*>(w)->value();
            break;
        case FieldKind::Text: {
            const QString text = static_cast<QLineEdit*>(w)->text();
            s.*f->text =
                f->text == &ConversionSettings::edtOutPath ? outPathSetting(text) : ss(text);
            break;
        }
        case FieldKind::Integer:
        case FieldKind::Time:
            break;
        }
    }
    s.FCustomFrameSizes.clear();
    for (int i = kBuiltInFrameSizeCount; i < cboFrameSize->count(); ++i)
        s.FCustomFrameSizes.push_back(ss(cboFrameSize->itemText(i)));
    grpCutClip->StoreClip(s);
    return s;
}

void TfrmOption::ApplySettings(const ConversionSettings& settings) {
    ConversionSettings s = settings;
    s.ClampToControls();

    for (const SettingsField& f : SettingsFields())
        if (f.holder == FieldHolder::Dialog)
            CopyField(f, s, m_fields);

    // Custom frame sizes follow the built-in ones; they are there before cboFrameSize's index.
    while (cboFrameSize->count() > kBuiltInFrameSizeCount)
        cboFrameSize->removeItem(cboFrameSize->count() - 1);
    for (const std::string& item : s.FCustomFrameSizes)
        cboFrameSize->addItem(qs(item));

    for (const auto& [f, w] : m_bound) {
        switch (f->kind) {
        case FieldKind::Check:
            setCheckState(static_cast<QCheckBox*>(w), s.*f->check);
            break;
        case FieldKind::Radio:
            static_cast<RadioGroup*>(w)->SetItemIndex(s.*f->number);
            break;
        case FieldKind::List:
            static_cast<QComboBox*>(w)->setCurrentIndex(s.*f->number);
            break;
        case FieldKind::TrackBar:
            static_cast<QSlider*>(w)->setValue(s.*f->number);
            break;
        case FieldKind::Text: {
            const std::string& text = s.*f->text;
            static_cast<QLineEdit*>(w)->setText(
                f->text == &ConversionSettings::edtOutPath ? outPathText(text) : qs(text));
            break;
        }
        case FieldKind::Integer:
        case FieldKind::Time:
            break;
        }
    }

    grpCutClip->ApplyClip(s);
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
        const engine::FFDecoder* decoder = Decoder();
        if (!decoder || decoder->FileName().empty())
            return false;
        path = qs(decoder->FileName());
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
    const engine::FFDecoder* decoder = Decoder();
    if (!decoder || decoder->FileName().empty())
        return QString();
    return QFileInfo(qs(decoder->FileName())).absolutePath();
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
    const QImage& FBitmap = grpCutClip->PreviewBitmap();
    if (FBitmap.isNull() || FBitmap.width() * FBitmap.height() == 0)
        return;
    // One editor for the dialog's life, so its watermarks last from one opening to the next.
    if (!m_waterMark)
        m_waterMark = new TfrmWaterMark(this);
    if (!m_workFolder.isEmpty())
        m_waterMark->SetWorkFolder(m_workFolder);
    m_waterMark->Edit(FBitmap, qs(FormatPTS(grpCutClip->CurrentPTS())));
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
    if (!decoder) {
        mmoAVFileInfo->clear();
    } else {
        mmoAVFileInfo->setPlainText(qs(decoder->FileInfoText()));
        m_fields.FVideoStreamIndex = decoder->FirstVideoStreamIndex();
        m_fields.FAudioStreamIndex = decoder->FirstAudioStreamIndex();
    }
    grpCutClip->SetDecoder(decoder, preview);
}

engine::FFDecoder* TfrmOption::Decoder() const {
    return grpCutClip->Decoder();
}
int64_t TfrmOption::CurrentPTS() const {
    return grpCutClip->CurrentPTS();
}
const QImage& TfrmOption::PreviewBitmap() const {
    return grpCutClip->PreviewBitmap();
}
bool TfrmOption::PreviewBusy() const {
    return grpCutClip->PreviewBusy();
}
bool TfrmOption::WaitForPreview(int timeoutMs) {
    return grpCutClip->WaitForPreview(timeoutMs);
}
int TfrmOption::LastPosition() const {
    return grpCutClip->LastPosition();
}
int TfrmOption::Frames() const {
    return grpCutClip->Frames();
}
int64_t TfrmOption::Duration() const {
    return grpCutClip->Duration();
}

void TfrmOption::Image1Click() {
    const QImage& FBitmap = grpCutClip->PreviewBitmap();
    if (FBitmap.width() == 0 || FBitmap.height() == 0)
        return;
    const QString caption = QString("%1x%2 @ %3")
                                .arg(FBitmap.width())
                                .arg(FBitmap.height())
                                .arg(qs(FormatPTS(grpCutClip->CurrentPTS())));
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
    const engine::FFDecoder* decoder = Decoder();
    return decoder ? DecoderFacts(*decoder, settings.FVideoStreamIndex) : SourceFileFacts();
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
