/*
 * Runs the conversion options dialog: it turns the state of its controls into one
 * ConversionSettings value and back, and carries that value between the preset store, the
 * watermark editor and the functions that build the conversion's options. A table of setting
 * fields is bound to the controls once, at construction; Settings and ApplySettings then walk that
 * binding, while values without a control live in m_fields. Loading a preset takes the current
 * settings, lets the store change them and applies the result. Frame preview and clip belong to
 * the cutter widget, which also holds the decoder the dialog is given.
 */
#include "TfrmOption.h"
#include "ui_TfrmOption.h"

#include "ChoiceRuleBinding.h"
#include "ClipCutter.h"
#include "ClipMath.h"
#include "CustomFrameSize.h"
#include "DialogLook.h"
#include "FrameSizeKeyFilter.h"
#include "PreviewImage.h"
#include "RadioGroup.h"
#include "RateAndCodecControls.h"
#include "SubtitleTrackList.h"
#include "SystemMountTable.h"

#include "DecoderFacts.h"
#include "RealBuildEnvironment.h"
#include "SettingsFields.h"

#include "TfrmWaterMark.h"
#include "WatermarkExport.h"
#include "WatermarkPlacement.h"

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

// These texts are merely marked for translation here; tr() looks them up where they are used, in
// the language active at that moment.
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

// The box's own enabled state: a group disabled around it (a choice rule) is not the box's.
CheckSetting checkState(const QCheckBox* c) {
    // isEnabled() would also report false while just a parent is disabled, and that passing state
    // would then go into the settings as the box's own.
    return {c->isChecked(), !c->testAttribute(Qt::WA_ForceDisabled)};
}

void setCheckState(QCheckBox* c, const CheckSetting& s) {
    c->setChecked(s.checked);
    c->setEnabled(s.enabled);
}

} // namespace

TfrmOption::TfrmOption(const QString& presetPath, QWidget* owner,
                       std::shared_ptr<const MountTable> mounts)
    : QDialog(owner), m_store(ss(presetPath)), m_mounts(std::move(mounts)),
      ui(std::make_unique<Ui::TfrmOption>()) {
    // A caller that passes no mount table gets the system's own.
    if (!m_mounts)
        m_mounts = std::make_shared<SystemMountTable>();
    // A new preset file names its Default preset in the user's language.
    m_store.SetDefaultPresetName(ss(tr(kUnnamedPreset)));
    m_env = std::make_shared<RealBuildEnvironment>();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The order matters. buildControls makes the widgets and their items, bindFields looks the
    // widgets up by name, and wireEnablingRules takes its first state from the check boxes. The
    // rate controls are made after them because they search the finished dialog and move widgets
    // into the row of the rate modes.
    buildControls();
    keepGroupTitlesInside();
    bindFields();
    wireEnablingRules();
    WireChoiceRules(this);
    m_rateControls = new RateAndCodecControls(
        this, [this] { return Settings(); },
        [this](const ConversionSettings& s) { return sourceFacts(s); }, [this] { return m_env; });

    // Creation: the Same-folder marker, an empty preview and clip state.
    ui->edtOutPath->setText(outPathText(kSameFolderMarker));
    // Default settings bring the bound controls into a known state. No preset is read yet: the
    // store is opened on first need, at the latest when the dialog is shown.
    ApplySettings(ConversionSettings());
    ui->grpCutClip->ResetClip();
    // The designed size is the smallest; the dialog can be enlarged.
    const QSize designed = sizeHint();
    setMinimumSize(designed);
    resize(designed);
}

ClipCutter* TfrmOption::Cutter() const {
    return ui->grpCutClip;
}

void TfrmOption::keepGroupTitlesInside() {
    // The skin indents titles by 8 pixels with 3 on each side; 8 more keep the frame's corner.
    for (QGroupBox* g : findChildren<QGroupBox*>()) {
        // The 22 pixels are 8 of indent, 3 on both sides of the text and 8 for the corner. A title
        // 100 pixels wide therefore needs a group of 122; one whose minimum or hinted width
        // already reaches that is left alone.
        const int needs = g->fontMetrics().horizontalAdvance(g->title()) + 22;
        if (!g->title().isEmpty() && std::max(g->minimumWidth(), g->sizeHint().width()) < needs)
            g->setMinimumWidth(needs);
    }
}

TfrmOption::~TfrmOption() {
    // An exception leaving a destructor would end the program, so a failed write is just logged.
    try {
        m_store.WriteFile();
    } catch (const std::exception& e) {
        qWarning("Preset file not written: %s", e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

void TfrmOption::buildControls() {
    ui->setupUi(this);

    // The choices of the radio groups and lists are the settings' own tables.
    const std::pair<RadioGroup*, std::pair<std::vector<std::string>, int>> groups[] = {
        {ui->grpFormats, {FormatItems(), 6}},
        {ui->grpNorm, {NormItems(), 3}},
        {ui->grpAudioChannels, {AudioChannelsItems(), 3}},
        {ui->grpAudioSampleRate, {AudioSampleRateItems(), 5}},
        {ui->grpFrameRate, {FrameRateItems(), 4}},
        {ui->grpAspectRatio, {AspectRatioItems(), 5}},
        {ui->grpAudioCodec, {AudioCodecItems(), 7}},
        {ui->grpVideoCodec, {VideoCodecItems(), 5}},
        {ui->grpRateMode, {RateModeItems(), 3}},
        {ui->grpLoudnessTarget, {LoudnessTargetItems(), 1}},
    };
    // The position of an item in its table is the index the settings store, so the buttons must be
    // made in exactly that order.
    for (const auto& [group, items] : groups)
        group->SetItems(qItems(items.first), items.second);
    ui->cboFrameSize->addItems(qItems(FrameSizeItems()));
    ui->ComboSpeed->addItems(qItems(SpeedItems()));
    ui->ComboWaterPosition->addItems(qItems(WaterPositionItems()));
    // The range has to be set before a value is: a QSlider forces its value into the range in
    // force, which is 0 to 99 by default.
    for (QSlider* s : {ui->trbBrightness, ui->trbSaturation, ui->trbHue})
        s->setRange(kTrackBarMin, kTrackBarMax);

    // What the style decides: grey read-only boxes, the tool-tip colours of the video bit
    // rate, the painted add icon, one text line kept for the frame size note (so that the boxes
    // stay where they are when it appears).
    GreyBackground(ui->mmoAVFileInfo);
    GreyBackground(ui->edtOutPath);
    ToolTipColours(ui->edtVideoBitRate, ui->edtAudioBitRate);
    ui->btnAddCboFrameSize->setIcon(AddIcon());
    ui->lblFrameSizeNote->setFixedHeight(ui->lblFrameSizeNote->fontMetrics().height());

    // Groups keep their content close to the frame so that the window fits small screens.
    for (QGroupBox* g : findChildren<QGroupBox*>()) {
        if (QLayout* l = g->layout()) {
            l->setContentsMargins(8, 2, 8, 4);
            l->setSpacing(qMin(l->spacing(), 4));
        }
    }

    // Must come after the loop above, which would otherwise overwrite the inline margins of this
    // group as well.
    ui->grpLoudnessTarget->SetInline(20);
    connect(ui->grpCutClip, &ClipCutter::previewClicked, this, &TfrmOption::Image1Click);
    connect(ui->grpCutClip, &ClipCutter::refused, this,
            [this](const QString& text) { message(QMessageBox::Warning, text); });
    // ---- Handlers ----
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmOption::btnOkClick);
    connect(ui->btn2, &QPushButton::clicked, this, &TfrmOption::btn2Click);
    // reject() ends in done(QDialog::Rejected), which passes the output folder check by, so the
    // dialog can be cancelled whatever folder it shows.
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnOutPath, &QPushButton::clicked, this, &TfrmOption::btnOutPathClick);
    connect(ui->btnAddCboFrameSize, &QPushButton::clicked, this,
            &TfrmOption::btnAddCboFrameSizeClick);
    connect(ui->btn1, &QPushButton::clicked, this, &TfrmOption::btn1Click);
    connect(ui->btnBrightness, &QPushButton::clicked, this,
            [this] { ui->trbBrightness->setValue(kDefaultBrightness); });
    connect(ui->btnSaturation, &QPushButton::clicked, this,
            [this] { ui->trbSaturation->setValue(kDefaultSaturation); });
    connect(ui->btnHue, &QPushButton::clicked, this, [this] { ui->trbHue->setValue(kDefaultHue); });
    for (QLineEdit* box : {ui->edtW, ui->edtH})
        connect(box, &QLineEdit::textChanged, this, &TfrmOption::ShowFrameSizeNote);
    // The adapted frame size is worked out from the whole settings, format and video codec
    // included, so a change of either renews the note just as typing a size does.
    for (RadioGroup* g : {ui->grpFormats, ui->grpVideoCodec}) {
        connect(g, &RadioGroup::ItemIndexChanged, this, &TfrmOption::ShowFrameSizeNote);
        connect(g, &RadioGroup::ItemIndexChanged, this, &TfrmOption::enableSmartCut);
    }
    ShowKeyFramesWhileCopied(ui->grpVideoCodec, ui->grpCutClip);

    m_sizeFilter = new FrameSizeKeyFilter([this] { frameSizeRefused(); }, this);
    ui->edtW->installEventFilter(m_sizeFilter);
    ui->edtH->installEventFilter(m_sizeFilter);
}

void TfrmOption::wireEnablingRules() {
    for (const EnablingRule& rule : EnablingRules()) {
        auto* box = findChild<QCheckBox*>(rule.checkBox);
        // A rule whose check box is not in the dialog is skipped, and control names that are not
        // found are left out. This is milder than bindFields, which stops the program.
        if (!box)
            continue;
        std::vector<QWidget*> controls;
        for (const char* name : rule.controls)
            if (auto* w = findChild<QWidget*>(name))
                controls.push_back(w);
        // The lambda holds its own copy of the list, because the local vector is gone by the time
        // the signal fires.
        auto apply = [controls](bool checked) {
            for (QWidget* w : controls)
                w->setEnabled(checked);
        };
        connect(box, &QCheckBox::toggled, this, apply);
        // toggled is sent on a change alone, so the present state has to be applied once by hand.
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
        // A control that is not found gives a null pointer, which the casts below turn into null
        // again, so one test covers both a missing control and one of the wrong class. Integer and
        // Time leave it false: a field of those kinds cannot be declared as held by a control.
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
        // The address of the table entry is kept, so the table that SettingsFields() returns must
        // live as long as the dialog.
        m_bound.push_back({&f, w});
    }
}

ConversionSettings TfrmOption::Settings() const {
    // Starts from the values that have no control and lays over them what the controls show. The
    // static casts below depend on bindFields having checked the class of each bound widget.
    ConversionSettings s = m_fields;
    s.FWaterItems = FWaterList ? *FWaterList : std::vector<WatermarkItem>();
    for (const auto& [f, w] : m_bound) {
        // The table entry holds a pointer to a member of ConversionSettings, so s.*f->check, for
        // instance, is the very field of s that this control stands for.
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
    // Items behind the built-in ones are the user's own sizes. They are recognised by position
    // alone, so the built-in items must stay first and their number must match
    // kBuiltInFrameSizeCount.
    s.FCustomFrameSizes.clear();
    for (int i = kBuiltInFrameSizeCount; i < ui->cboFrameSize->count(); ++i)
        s.FCustomFrameSizes.push_back(ss(ui->cboFrameSize->itemText(i)));
    // Choice() is asked instead of currentIndex(), because item 0 of that list means none and
    // counts as -1 here.
    s.cboBurnSubtitle = ui->cboBurnSubtitle->Choice();
    ui->grpCutClip->StoreClip(s);
    return s;
}

void TfrmOption::ApplySettings(const ConversionSettings& settings) {
    // Clamping changes the values, so it is done on a copy, before a control sees them; the
    // caller's settings stay as they were.
    ConversionSettings s = settings;
    s.ClampToControls();

    // Fields the dialog itself holds go to m_fields, from which Settings() starts. Those held by
    // controls are not copied, since Settings() reads them back from the controls.
    for (const SettingsField& f : SettingsFields())
        if (f.holder == FieldHolder::Dialog)
            CopyField(f, s, m_fields);

    // Custom frame sizes follow the built-in ones; they are there before ui->cboFrameSize's index.
    while (ui->cboFrameSize->count() > kBuiltInFrameSizeCount)
        ui->cboFrameSize->removeItem(ui->cboFrameSize->count() - 1);
    for (const std::string& item : s.FCustomFrameSizes)
        ui->cboFrameSize->addItem(qs(item));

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

    ui->cboBurnSubtitle->SetChoice(s.cboBurnSubtitle);
    ui->grpCutClip->ApplyClip(s);
    // Setting the controls one after another has already set off refreshes, with settings that
    // were half old and half new. This last one sees them complete, and it also runs when no
    // control changed.
    if (m_rateControls)
        m_rateControls->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Presets

QString TfrmOption::TempleteKey() const {
    return qs(m_fields.FTempleteKey);
}
void TfrmOption::SetTempleteKey(const QString& key) {
    // Key and name have no control. They are kept in m_fields and so travel with the next
    // Settings().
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
    // Returns at once when the store is open, so the preset methods can start with this call
    // whether or not the dialog has been shown.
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
    // ApplySettings leaves the watermark items alone. They are handed over separately because
    // their files must first be restored into the work folder.
    takeWaterItems(std::move(s.FWaterItems));
}

bool TfrmOption::LoadFileSetting(const QString& key) {
    OpenPresetStore();
    ConversionSettings s = Settings();
    bool found = false;
    try {
        found = m_store.LoadFileSetting(s, ss(key));
    } catch (...) {
        // What the store had read before the error is still shown, as in OpenPresetStore, and the
        // error goes on to the caller. The watermark list is not replaced in this case.
        ApplySettings(s);
        throw;
    }
    // When the store finds nothing under the key, s is dropped and the controls keep their state.
    if (found) {
        ApplySettings(s);
        takeWaterItems(std::move(s.FWaterItems));
    }
    return found;
}

void TfrmOption::SaveFileSetting(const QString& key, const QString& name) {
    // Must come before Settings() is read, because opening the store can itself change the
    // controls.
    OpenPresetStore();
    m_store.SaveFileSetting(Settings(), ss(key), ss(name));
}

const nlohmann::ordered_json* TfrmOption::FindFileExtJsonNode(const QString& key) {
    OpenPresetStore();
    // The store gets a local copy, and nothing it writes there is applied, so the search itself
    // leaves the controls as they are.
    ConversionSettings s = Settings();
    return m_store.FindFileExtJsonNode(s, ss(key));
}

bool TfrmOption::DeleteSetting(const QString& key) {
    // A store that cannot be opened counts as nothing deleted. An error from the deletion itself
    // is not caught here and reaches the caller.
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
    try {
        // An error is shown to the user and the dialog still opens, with the settings that could
        // be applied.
        OpenPresetStore();
    } catch (const std::exception& e) {
        showStoreError(e);
    }
    m_rateControls->Refresh();
    GrowToContents(this); // the preset, a file's expected size, the polished style
    // Centred at the first showing only, so that a dialog the user has moved stays where it was
    // put. It comes after GrowToContents because it needs the final size: an 800x600 dialog on a
    // free area of 1920x1040 at the origin goes to 559, 219.
    if (!m_centred) {
        m_centred = true;
        if (QScreen* scr = screen()) {
            const QRect area = scr->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    // Button() gives null when no format is chosen, and the focus then stays where it is.
    if (QRadioButton* b = ui->grpFormats->Button(ui->grpFormats->ItemIndex()))
        if (b->isEnabled() && b->focusPolicy() != Qt::NoFocus)
            b->setFocus();
}

void TfrmOption::done(int result) {
    // A refusal returns without calling QDialog::done, so the dialog stays open with the focus on
    // the button that can mend it. Both saving buttons end here.
    if (result == QDialog::Accepted && closeRefused()) {
        message(QMessageBox::Information,
                tr("Input folder is located in CD-ROM, please select output folder."));
        ui->btnOutPath->setFocus();
        return;
    }
    QDialog::done(result);
}

bool TfrmOption::closeRefused() {
    QString path = ui->edtOutPath->text();
    // The marker is no path of its own: the output goes beside the source, so the source file's
    // path is tested instead. With no source file yet there is nothing to refuse.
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
        // A preset without a name asks for one and gets a new key; one that has a name is saved
        // again under its present key. Cancelling the question gives an empty text and therefore
        // the default name, so it does not stop the saving.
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
    // Reached after a store error too: the settings shown can be accepted even if the preset was
    // not saved.
    done(QDialog::Accepted);
}

void TfrmOption::btn2Click() {
    try {
        const QString name = inputBox(tr(kNameCaption), tr(kNamePrompt), TempleteName());
        // A cancelled box answers with its default text, here the current name, so a cancel and an
        // unchanged name both fail this test and nothing is saved. The dialog is accepted in
        // either case.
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
    // When m_inputQuery is set, it answers in place of the Qt input box; an empty optional from it
    // means cancelled, which is not the same as an empty text.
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
    // When m_message is set, it takes the message and no box is opened. Otherwise the call blocks
    // until the user closes the box.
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
    const int w = ui->edtW->text().trimmed().toInt(&numbers);
    // The height is read only if the width was a number, so a valid height cannot hide a bad
    // width: "abc" and "720" leave numbers false. With either box unreadable the note is cleared
    // below.
    const int h = numbers ? ui->edtH->text().trimmed().toInt(&numbers) : 0;
    const std::optional<AdaptedFrameSize> adapted =
        numbers ? AdaptedCustomFrameSize(Settings(), *m_env, w, h) : std::nullopt;
    if (!adapted) {
        ui->lblFrameSizeNote->clear();
        ui->lblFrameSizeNote->setToolTip(QString());
        return;
    }
    ui->lblFrameSizeNote->setText(
        tr("%1x%2 将变为 %3x%4").arg(w).arg(h).arg(adapted->width).arg(adapted->height));
    ui->lblFrameSizeNote->setToolTip(tr("编码器 %1 只接受宽为 %2 的倍数、高为 %3 的倍数的尺寸。")
                                         .arg(QString::fromStdString(adapted->encoder))
                                         .arg(adapted->multiple.width)
                                         .arg(adapted->multiple.height));
}

void TfrmOption::btnAddCboFrameSizeClick() {
    // Appending keeps the user's sizes behind the built-in ones, as Settings() needs them. 640 and
    // 360 become the item "640x360", which is then selected as the last one.
    ui->cboFrameSize->addItem(ui->edtW->text() + "x" + ui->edtH->text());
    ui->cboFrameSize->setCurrentIndex(ui->cboFrameSize->count() - 1);
}

QString TfrmOption::sourceFolder() const {
    const engine::FFDecoder* decoder = Decoder();
    if (!decoder || decoder->FileName().empty())
        return QString();
    return QFileInfo(qs(decoder->FileName())).absolutePath();
}

void TfrmOption::btnOutPathClick() {
    QString folder = ui->edtOutPath->text();
    // The marker is not a folder to start from, so the source's folder is offered. Without a
    // source file this is empty, and the folder dialog gets no starting place.
    if (outPathSetting(folder) == kSameFolderMarker)
        folder = sourceFolder();
    if (!SelectFolder(tr("Select Output Folder"), folder))
        return;
    // Refused right at the choice, with the old folder left in the box. done() tests again,
    // because a folder from a preset or the marker has not passed through here.
    if (IsOnOpticalDrive(ss(folder), *m_mounts)) {
        message(QMessageBox::Information, tr("Output folder cannot be located in CD-ROM."));
        return;
    }
    ui->edtOutPath->setText(folder);
}

bool TfrmOption::SelectFolder(const QString& title, QString& folder) {
    QString start;
    // A folder that does not exist is not offered as the starting place; start then stays empty.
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
    // On a cancel the caller's folder is left untouched.
    if (!chosen || chosen->isEmpty())
        return false;
    // The result ends in exactly one slash. cleanPath drops a trailing one except at the root, so
    // "/data/out" and "/data/out/" both become "/data/out/", while "/" stays as it is.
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
    const QImage& FBitmap = ui->grpCutClip->PreviewBitmap();
    if (FBitmap.isNull() || FBitmap.width() * FBitmap.height() == 0)
        return;
    // One editor for the dialog's life, so its watermarks last from one opening to the next.
    if (!m_waterMark)
        m_waterMark = new TfrmWaterMark(this);
    // Passed on at each opening and not just when the editor is made, so that a later change of
    // m_workFolder reaches it.
    if (!m_workFolder.isEmpty())
        m_waterMark->SetWorkFolder(m_workFolder);
    // The items are placed on the picture as the output shows it.
    const ConversionSettings now = Settings();
    // The shape joins two sources: pixel aspect and rotation of the source come from the cutter,
    // the flips and the turn the user chose come from the settings.
    wm::FrameShape shape;
    shape.pixelAspect = ui->grpCutClip->PixelAspect();
    shape.sourceDegrees = ui->grpCutClip->Rotation();
    shape.vflip = now.chkVertFlip.checked;
    shape.hflip = now.chkHoriFlip.checked;
    shape.degrees = RotationDegrees(now);
    // The items are read straight afterwards, so Edit must not return before the user has
    // finished.
    m_waterMark->Edit(FBitmap, qs(FormatPTS(ui->grpCutClip->CurrentPTS())), shape);
    // Only saved items come back; items added and then left unsaved are not watermarks yet.
    std::vector<WatermarkItem> items = m_waterMark->WaterItems();
    if (!items.empty()) {
        FWaterList = std::move(items);
        // The box is ticked when items come back, so that they take effect without a further
        // click. When none come back the list is dropped and the box keeps its state.
        ui->chkWaterMark->setChecked(true);
    } else {
        FWaterList.reset();
    }
}

void TfrmOption::takeWaterItems(std::vector<WatermarkItem> items) {
    // Settings without items clear the dialog's list, while the editor, if there is one, keeps
    // what it holds.
    if (items.empty()) {
        FWaterList.reset();
        return;
    }
    if (!m_waterMark)
        m_waterMark = new TfrmWaterMark(this);
    if (!m_workFolder.isEmpty())
        m_waterMark->SetWorkFolder(m_workFolder);
    // The work folder is asked of the editor, which is why the editor is made above even if the
    // user has never opened it.
    const QString folder = m_waterMark->WorkFolder();
    QStringList failed;
    for (WatermarkItem& item : items) {
        // Caught item by item, so that one failure does not keep the rest from being restored. The
        // messages are gathered and shown together at the end.
        try {
            wm::RestoreItemFiles(item, folder);
        } catch (const std::exception& e) {
            // The item stays: the conversion then names the file it cannot read.
            failed << QString::fromUtf8(e.what());
        }
    }
    // The editor shows them when it opens next, unless it holds these very items already.
    auto keys = [](const std::vector<WatermarkItem>& list) {
        std::vector<std::string> k;
        for (const WatermarkItem& item : list)
            k.push_back(item.Key);
        return k;
    };
    // The keys are compared in order, so the same items in another order count as different and
    // are handed over again.
    if (keys(m_waterMark->WaterItems()) != keys(items))
        m_waterMark->SetWaterItems(items);
    // Moved last, since the comparison and SetWaterItems still need the items; after this line the
    // local list must not be read.
    FWaterList = std::move(items);
    if (!failed.isEmpty())
        message(QMessageBox::Warning, failed.join('\n'));
}

// ---------------------------------------------------------------------------------------------
// Clip cutter

void TfrmOption::SetDecoder(engine::FFDecoder* decoder, bool preview) {
    if (!decoder) {
        ui->mmoAVFileInfo->clear();
    } else {
        ui->mmoAVFileInfo->setPlainText(qs(decoder->FileInfoText()));
        // A new file resets the chosen streams to its first video and first audio stream. Without
        // a decoder the indexes keep their former values.
        m_fields.FVideoStreamIndex = decoder->FirstVideoStreamIndex();
        m_fields.FAudioStreamIndex = decoder->FirstAudioStreamIndex();
    }
    // An empty list clears the tracks but not the choice, which the track list keeps for the next
    // file.
    ui->cboBurnSubtitle->SetTracks(decoder ? decoder->File().SubtitleStreams()
                                           : std::vector<engine::TSubtitleStreamInfo>{});
    // The cutter must have the decoder before the refresh below, because sourceFacts gets it
    // through Decoder(), which asks the cutter.
    ui->grpCutClip->SetDecoder(decoder, preview);
    // Cleared first, so that a null decoder or a file without video does not leave the codec name
    // of the file before.
    m_sourceVideoCodec.clear();
    engine::TVideoStreamInfo video;
    if (decoder && decoder->FirstVideoStreamInfo(video))
        m_sourceVideoCodec = video.CodecName;
    enableSmartCut();
    // With no preview wanted, the rate controls are not brought up to date here; showEvent does it
    // when the dialog appears.
    if (preview)
        m_rateControls->Refresh();
}

engine::FFDecoder* TfrmOption::Decoder() const {
    // The dialog asks the cutter on each call, so there is one place where the current decoder is
    // kept.
    return ui->grpCutClip->Decoder();
}
int64_t TfrmOption::CurrentPTS() const {
    return ui->grpCutClip->CurrentPTS();
}
const QImage& TfrmOption::PreviewBitmap() const {
    return ui->grpCutClip->PreviewBitmap();
}
bool TfrmOption::PreviewBusy() const {
    return ui->grpCutClip->PreviewBusy();
}
bool TfrmOption::WaitForPreview(int timeoutMs) {
    return ui->grpCutClip->WaitForPreview(timeoutMs);
}
int TfrmOption::LastPosition() const {
    return ui->grpCutClip->LastPosition();
}
int TfrmOption::Frames() const {
    return ui->grpCutClip->Frames();
}
int64_t TfrmOption::Duration() const {
    return ui->grpCutClip->Duration();
}

void TfrmOption::Image1Click() {
    const QImage& FBitmap = ui->grpCutClip->PreviewBitmap();
    if (FBitmap.width() == 0 || FBitmap.height() == 0)
        return;
    const QString caption = QString("%1x%2 @ %3")
                                .arg(FBitmap.width())
                                .arg(FBitmap.height())
                                .arg(qs(FormatPTS(ui->grpCutClip->CurrentPTS())));
    // A deep copy, because FBitmap refers to the cutter's own image, and the preview can bring a
    // new frame while the full-size view is open.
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
        // 16 pixels of width and 48 of height are left for the window's frame: a free area of
        // 1920x1040 leaves 1904x992 for the picture.
        const PictureSize fit =
            FitWithin(bitmap.width(), bitmap.height(), area.width() - 16, area.height() - 48);
        size = QSize(fit.w, fit.h);
    }
    view.setFixedSize(size);
    auto* picture = new PreviewImage("imgFullSize", size, &view);
    // The image replaces the whole canvas, so it is brought to the size of the widget first; a
    // picture that already fits is not resampled.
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
    // area stays invalid when no screen was found, and the view is then not moved. Otherwise it is
    // centred but kept at least 32 pixels below the top for the title bar: a 1904x992 picture in a
    // 1920x1040 area at the origin goes to x = 959 - 952 = 7, and to y = 32 because 519 - 496 = 23
    // is too high.
    if (area.isValid())
        view.move(std::max(area.left(), area.center().x() - size.width() / 2),
                  std::max(area.top() + 32, area.center().y() - size.height() / 2));
    view.exec();
}

// ---------------------------------------------------------------------------------------------
// Options of one file

SourceFileFacts TfrmOption::sourceFacts(const ConversionSettings& settings) const {
    const engine::FFDecoder* decoder = Decoder();
    // The video stream is taken from the settings passed in, so the facts match the copy the
    // caller is working with. Without a decoder the facts are default ones.
    return decoder ? DecoderFacts(*decoder, settings.FVideoStreamIndex) : SourceFileFacts();
}

engine::TInputOptions TfrmOption::InputOptions() const {
    const ConversionSettings s = Settings();
    // The mc:: prefix is needed to reach the free function; the bare name would find this method.
    return mc::InputOptions(s, sourceFacts(s));
}

engine::TOutputOptions TfrmOption::OutputOptions(const BatchNames& batchNames) const {
    const ConversionSettings s = Settings();
    const SourceFileFacts facts = sourceFacts(s);
    // Tested before the options are built, so that a missing watermark stops the conversion with
    // its reason as the error text. Callers must expect a BuildError from this method.
    const std::string missing = MissingWatermarkReason(s, facts, WaterList(), *m_env);
    if (!missing.empty())
        throw BuildError(missing);
    return mc::OutputOptions(s, facts, WaterList(), *m_env, batchNames);
}

} // namespace mc
