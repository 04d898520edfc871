#pragma once
// The output-options dialog "输出选项": shows and edits the conversion settings, keeps them as
// presets in the preset file, and holds the clip cutter with its frame preview.
//
// The dialog is created once by the main window and kept for the whole run; the settings live in
// its controls and fields and stay in force between showings. Everything that turns settings
// into option texts or reads and writes the preset file is done by the conversion core
// (ConversionSettings, PresetStore, the argument builder); the dialog gathers its controls into a
// ConversionSettings and hands it over.
//
// The clip cutter (ClipCutter) works on a decoder the main window lends the dialog (SetDecoder);
// the dialog never owns it.

#include "ArgumentBuilder.h"
#include "BuildEnvironment.h"
#include "ConversionSettings.h"
#include "MountTable.h"
#include "PresetStore.h"
#include "WatermarkItem.h"

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FFDecoder.h"
#include "TaskRecords.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class TfrmWaterMark;

namespace mc {

namespace Ui {
class TfrmOption;
}

class ClipCutter;
class FrameSizeKeyFilter;
class RadioGroup;
class RateAndCodecControls;
struct SettingsField;

class TfrmOption : public QDialog {
    Q_OBJECT
public:
    /// `presetPath`: the preset file the dialog keeps its presets in (created on first need).
    /// `mounts`: where the dialog looks up optical drives; nullptr reads the system's table.
    explicit TfrmOption(const QString& presetPath, QWidget* owner = nullptr,
                        std::shared_ptr<const MountTable> mounts = nullptr);
    /// Writes the preset file once more (when it was opened).
    ~TfrmOption() override;

    // ---- Settings ----
    /// The current state of every control and field.
    ConversionSettings Settings() const;
    /// Puts `settings` into the controls and fields (indexes and positions brought into range the
    /// way the controls take them; check boxes run their enabling rules).
    void ApplySettings(const ConversionSettings& settings);

    // ---- Decoder and clip cutter ----
    engine::FFDecoder* Decoder() const;
    /// Lends the dialog `decoder` with a file loaded: shows the file's information and first
    /// frame, sets up the track bar and shows the cut range in force. Keeps the cut range.
    /// Without `preview` (a job's options are built while the dialog stays hidden) no preview
    /// is started and the file is read only when a cut needs its first frame's time, so that
    /// its open can go on to the job unread.
    void SetDecoder(engine::FFDecoder* decoder, bool preview = true);

    /// Time (us) of the frame shown, from the start of the file, or for a file without video the
    /// time of the track bar.
    int64_t CurrentPTS() const;
    /// The preview frame at its decoded size; a null image when there is none.
    const QImage& PreviewBitmap() const;
    /// Whether frames asked of the preview decoder are still on their way.
    Q_INVOKABLE bool PreviewBusy() const;
    /// Handles events until the preview has caught up (or `timeoutMs` passed); true when it has.
    bool WaitForPreview(int timeoutMs = 10000);
    /// Track bar position for which the shown frame was fetched.
    int LastPosition() const;
    /// Number of track bar steps of the file.
    int Frames() const;
    /// Duration (us) of the file, 0 after a full reset.
    int64_t Duration() const;
    /// The clip cutter.
    ClipCutter* Cutter() const;

    // ---- Options of one file (the decoder has the file open) ----
    /// The input record of the decoder's file under the current settings. Throws BuildError when
    /// the settings give no defined option text (e.g. no output format chosen).
    engine::TInputOptions InputOptions() const;
    /// The output record of the decoder's file under the current settings, with the watermarks
    /// of the last editing or of the preset loaded. `batchNames`: output names given to earlier
    /// jobs of the same batch and the batch's sources, which the new name avoids. Throws
    /// BuildError like InputOptions, and when "水印" is checked with nothing to draw
    /// (MissingWatermarkReason): such a file is not added.
    engine::TOutputOptions OutputOptions(const BatchNames& batchNames = {}) const;
    /// What the builder asks of the world; the program's own unless replaced (tests).
    void SetBuildEnvironment(std::shared_ptr<const BuildEnvironment> env) {
        m_env = std::move(env);
    }

    /// The watermarks returned by the editor the last time it closed with at least one item, or
    /// those of the preset loaded since (saved with the preset); nullptr when it has none.
    const std::vector<WatermarkItem>* WaterList() const {
        return FWaterList ? &*FWaterList : nullptr;
    }
    /// The watermark editor; nullptr until "添加水印" first opens it.
    TfrmWaterMark* WaterMarkEditor() const { return m_waterMark; }

    // ---- Presets ----
    QString TempleteKey() const;
    void SetTempleteKey(const QString& key);
    /// The folder the watermark editor writes its pictures into (the program's working folder);
    /// unset, the editor uses a temporary folder of its own.
    void SetWorkFolder(const QString& folder) { m_workFolder = folder; }
    QString TempleteName() const;
    void SetTempleteName(const QString& name);
    QString PresetPath() const;
    /// Applies the preset `key` (letter case of A-Z ignored) to the controls; false when there is
    /// no such preset. Throws PresetStoreError (file unreadable or unwritable, bad member).
    bool LoadFileSetting(const QString& key);
    /// Saves the current settings as the preset `key` named `name`. Throws PresetStoreError.
    void SaveFileSetting(const QString& key, const QString& name);
    /// The stored preset `key`, or nullptr. Throws PresetStoreError when the file cannot be read.
    const nlohmann::ordered_json* FindFileExtJsonNode(const QString& key);
    /// Removes the preset `key`; false when the file could not be read or written.
    bool DeleteSetting(const QString& key);
    /// The store itself (opened on first need).
    const PresetStore& Store() const { return m_store; }

    // ---- What the dialog asks the user; tests replace these ----
    /// Input box: returns the text entered, or nothing when cancelled.
    using InputQueryFn = std::function<std::optional<QString>(
        const QString& caption, const QString& prompt, const QString& defaultText)>;
    /// Message box with a caption, text and icon.
    using MessageFn =
        std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)>;
    /// Folder chooser: given a title and a starting folder (may be empty), the chosen folder or
    /// nothing.
    using FolderChooserFn =
        std::function<std::optional<QString>(const QString& title, const QString& start)>;
    void SetInputQuery(InputQueryFn fn) { m_inputQuery = std::move(fn); }
    void SetMessageFn(MessageFn fn) { m_message = std::move(fn); }
    void SetFolderChooser(FolderChooserFn fn) { m_chooseFolder = std::move(fn); }
    /// The full-size view is modal; tests replace it to see what it would show.
    using FullSizeViewFn = std::function<void(const QImage& bitmap, const QString& caption)>;
    void SetFullSizeView(FullSizeViewFn fn) { m_fullSizeView = std::move(fn); }

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    /// Closes the dialog; closing with the result OK is refused while the output (or, with the
    /// Same-folder marker, the source) lies on an optical drive.
    void done(int result) override;

private slots:
    void btnOkClick();
    void btn2Click();
    void btnOutPathClick();
    void btnAddCboFrameSizeClick();
    /// Says beside the custom size boxes when the encoder will get another size than typed.
    void ShowFrameSizeNote();
    void btn1Click();
    void Image1Click();

private:
    void enableSmartCut();
    std::string m_sourceVideoCodec; // of the file the dialog was given last

    void buildControls();
    /// Finds the control of every field the dialog's controls hold (by its object name).
    void bindFields();
    void wireEnablingRules();
    // Makes every group box at least as wide as its title as the skin draws it (indented), so
    // that a long title (another language, a larger font) never runs over the frame.
    void keepGroupTitlesInside();
    void OpenPresetStore();
    bool SelectFolder(const QString& title, QString& folder);
    bool closeRefused();
    QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText);
    void message(QMessageBox::Icon icon, const QString& text);
    void showStoreError(const std::exception& e);
    void frameSizeRefused();
    QString sourceFolder() const;
    void showFullSize(const QImage& bitmap, const QString& caption);
    SourceFileFacts sourceFacts(const ConversionSettings& settings) const;
    // Takes the watermark items a preset brought: their files in the editor's working folder are
    // written again (they went with the folder), and the list goes to the builder.
    void takeWaterItems(std::vector<WatermarkItem> items);

    // The fields no control shows (FieldHolder::Dialog: streams, preset identity); its other
    // members are not used. The cut range is the cutter's.
    ConversionSettings m_fields;
    // The controls of the field table, in its order.
    struct BoundField {
        const SettingsField* field;
        QWidget* control;
    };
    std::vector<BoundField> m_bound;
    PresetStore m_store;
    std::shared_ptr<const MountTable> m_mounts;

    std::shared_ptr<const BuildEnvironment> m_env;
    std::optional<std::vector<WatermarkItem>> FWaterList;
    TfrmWaterMark* m_waterMark = nullptr;
    QString m_workFolder;

    InputQueryFn m_inputQuery;
    MessageFn m_message;
    FolderChooserFn m_chooseFolder;
    FullSizeViewFn m_fullSizeView;
    FrameSizeKeyFilter* m_sizeFilter = nullptr;
    RateAndCodecControls* m_rateControls = nullptr;
    bool m_centred = false;

    // The controls, made from TfrmOption.ui and named as their object names.
    std::unique_ptr<Ui::TfrmOption> ui;
};

} // namespace mc
