#pragma once
// The main window of mediaconv: the job list, the run controls, the preset selector, the
// result actions and the log. The encoder, decoder, logger and option dialog come in through
// the interfaces of Ports.h; everything that can be decided without a window lives in the
// plain helpers (JobLists, ButtonStates, RowTexts, FrameHooks, PresetNames, WebLink,
// ProgramPaths).

#include "ButtonStates.h"
#include "JobListStore.h"
#include "JobListWriter.h"
#include "JobLists.h"
#include "JobStatus.h"
#include "LogStore.h"
#include "Ports.h"
#include "ui_TfrmConverter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QNetworkAccessManager;
class QSettings;
class QTimer;

namespace mc::app {

class PresetItemDelegate;
class LoginManager;
class StatusSummary;

class TfrmConverter : public QMainWindow, public Ui::TfrmConverter {
    Q_OBJECT
public:
    explicit TfrmConverter(Components components, QWidget* parent = nullptr);
    ~TfrmConverter() override; // FormDestroy

    // --- seams for tests: modal boxes, the file dialog and the shell --------------------------
    /// Shows a modal message box (icon, caption, text). Default: QMessageBox.
    std::function<void(QMessageBox::Icon, const QString&, const QString&)> ShowMessage;
    /// Lets the user pick files; empty means cancelled. Default: QFileDialog with OpenDialogFilter.
    std::function<QStringList()> PickFiles;
    /// Lets the user pick a folder; empty means cancelled. Default: QFileDialog.
    std::function<QString()> PickFolder;
    /// Opens a document, folder or web address with the desktop; false when the desktop has no
    /// program to open it with. Default: QDesktopServices.
    std::function<bool(const QUrl&)> OpenWithShell;
    /// Whether the desktop has a program registered for the kind of the file at the path (true
    /// when that cannot be told). Default: the desktop's default application for its MIME type.
    std::function<bool(const QString&)> HasPlayerFor;
    /// Asks a yes/no question (caption, text); true for 是. Default: QMessageBox with 是/否.
    std::function<bool(const QString&, const QString&)> AskYesNo;
    /// Shows a desktop notification (summary, body); false when the session has no notification
    /// service. Default: DesktopNotice, with an action that opens the output folder.
    std::function<bool(const QString&, const QString&)> NotifyDesktop;
    /// Counts down before the machine suspends or powers off (text with "%1" for the seconds,
    /// seconds); true when the time ran out, false when cancelled. Default: CountdownDialog.
    std::function<bool(const QString&, int)> CountDown;

    // --- Part of the window others may drive -------------------------------------------------
    void AddFiles(const std::optional<QString>& path = std::nullopt);
    void AddJob(const mc::engine::TInputOptions& in, const mc::engine::TOutputOptions& out);
    /// Adds dropped items in order, as a drop on the list does; an error ends the drop and is
    /// shown in an error box.
    void DropFiles(const QStringList& paths);
    void LoadPresetNames();
    /// Adds the media files under `folder` (see TfrmConverterFolders.cpp); they come in from
    /// the event loop, a few at a time. False when nothing is added (no media files, or the
    /// user did not want more than 10,000).
    bool AddFolder(const QString& folder);
    /// Files a second start of the program handed over: the window comes forward and adds them
    /// as a drop does; while a batch runs they wait for its end.
    void TakeHandedOverFiles(const QStringList& files);
    /// True while files of an added folder are still to come in.
    bool FolderAddPending() const;

    const QString& ApplicationTitle() const { return m_applicationTitle; }
    /// True while the login manager's inhibitor keeps the machine awake for the batch.
    bool InhibitorHeld() const;
    const BatchStatus& Batch() const { return m_batch; }
    /// The ffmpeg command line of job `row` (empty for a row that does not exist).
    QString CommandLine(int row) const;
    /// The folder the open dialog starts in: the one files were last picked from.
    QString LastOpenFolder() const;
    const JobLists& Lists() const { return m_lists; }
    ButtonStates CurrentButtonStates() const;
    QString SettingFilePath() const;
    OptionDialogPort* OptionDialog() const { return m_frmOption.get(); }
    const QRect& DeleteRect() const { return FDeleteRect; }
    const QStringList& SettingFileList() const { return FSettingFileList; }

    static const QString& OpenDialogFilter();

    // Controls; each member's name is also its Qt object name. The window's client area
    // (client), its buttons, list, option group and the list's menu commands (mnu*) come from
    // TfrmConverter.ui through Ui::TfrmConverter; what follows is made in code.
    QButtonGroup* grpPriorityItems = nullptr; ///< the radio buttons of grpPriority, ids 0..3
    QButtonGroup* grpLogLevelItems = nullptr; ///< the radio buttons of grpLogLevel, ids 0..8
    QMenu* PopupMenu1 = nullptr;              ///< the list's menu, with the mnu* commands
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* mnuAbout = nullptr;    ///< "关于" (F1): version, libraries and their licences
    QDockWidget* dockLog = nullptr; ///< the log panel, showing the lines of mmoLog
    QPlainTextEdit* mmoLogView = nullptr;

public slots:
    void btnAddClick();
    void btnAddFolderClick();
    void btnRemoveClick();
    void btnClearClick(QObject* sender);
    void btnStartClick();
    void btnStopClick();
    void btnPauseClick();
    void btnResumeClick();
    void chkPreviewClick();
    void cbbOptionSelect(int index);
    void btnSettingClick();
    void PopupMenu1Popup();
    void mnuPlayClick();
    void btnOpenClick();
    void mnuOpenFolderClick();
    void btnWebSiteClick();
    void grpLogLevelClick();
    void mnuCopyCommandClick();
    void mnuShowLogClick();
    void mnuAboutClick();

protected:
    void showEvent(QShowEvent* e) override;                 // FormShow
    void closeEvent(QCloseEvent* e) override;               // FormCloseQuery
    bool eventFilter(QObject* watched, QEvent* e) override; // AppMessage, list clicks

private:
    void FormCreate();
    // The "关于" entry of the list's menu, with F1 anywhere in the window.
    void addAboutEntry();
    // Size and place of the window and of the option dialog, kept in the program settings.
    void restoreWindowGeometry();
    void saveWindowGeometry();
    bool executeOptionDialog();
    void FormShow();
    void createControls();
    void connectHandlers();
    bool loadAVLib();
    /// Probes and adds one file; the lines logged meanwhile carry its name.
    void probeAndAdd(const QString& path, bool& ok);
    void probeAndAddOne(const QString& path, bool& ok);
    const std::set<std::string>& batchNames() const;
    void ensureOptionDialog(bool loadPreset);
    /// Lets the option dialog edit the preset the list shows (its key and name), and loads it
    /// into the dialog; with no preset shown, reloads the dialog's own one when asked to.
    void loadShownPreset(bool reloadWithoutOne);
    void appendLog(const QString& line);
    /// Brings the log panel up to date now or, in a stream of lines, once the queue is through.
    void queueLogView();
    void showLogNews();
    void logNote(const QString& note, bool isError);
    void applyButtons(const ButtonStates& s);
    void applyEvent(ButtonEvent e, bool rowsRemain = false);
    void setCell(int row, int column, const QString& text);
    QString cellText(int row, int column) const;
    int currentJob() const;
    void guarded(const std::function<void()>& fn);
    void startWebPanel();

    void refreshStatus(int row);
    void showBatchSummary();
    void openWithShell(const QUrl& url);
    QSettings* programSettings();
    void noteNotAdded(int count);

    // The job's row and the lists beside it, for a new job and for one of the saved list.
    int appendJobRow(const mc::engine::TInputOptions& in, const mc::engine::TOutputOptions& out,
                     const QString& durationText, const QString& sizeText);
    // The saved job list (TfrmConverterSavedList.cpp): brought back at the first show, written
    // on every change of a job's state (at most four times a second), soon after adds, at most
    // every few seconds while jobs run, and at exit (removed then when every job is finished).
    void restoreJobList();
    void restoreJob(const SavedJob& job);
    std::vector<SavedJob> savedJobs() const;
    void saveJobList();
    void waitForJobListWriter();
    void saveJobListSoon();
    void saveJobListOnStateChange();
    void saveJobListWhileRunning();
    void saveJobListAtExit();

    // Unattended batches (TfrmConverterUnattended.cpp).
    void setUpUnattended();
    int limitTasksCount();
    void holdInhibitor();
    void releaseInhibitor();
    bool afterBatchPending() const;
    void afterBatch();

    // Whole folders (TfrmConverterFolders.cpp).
    void addFromFolderQueue();
    void resumeFolderQueue();
    void keepInTree(mc::engine::TOutputOptions& out, const QString& source) const;

    void FFEncoderProgress(const ProgressEvent& e);
    void FFEncoderTerminate(const TerminateEvent& e);
    void FFEncoderVideoInputHook(int taskIndex, VideoHookFrame& f);
    void FFEncoderVideoOutputHook(int taskIndex, VideoHookFrame& f);
    void FFEncoderAudioOutputHook(AudioHookFrame& f);
    void FFLoggerLog(const std::string& line);

    Components m_components;
    EncoderPort* FFEncoder;
    DecoderPort* FFDecoder;
    LoggerPort* FFLogger;
    std::unique_ptr<OptionDialogPort> m_frmOption; // frmOption

    JobLists m_lists;           // FFolderList, FOutFileList, FTempFileList
    BatchStatus m_batch;        // state of every row, parallel to the rows
    QStringList m_commandLines; // ffmpeg command line of every row, parallel to the rows
    struct JobRecord {
        mc::engine::TInputOptions In;
        mc::engine::TOutputOptions Out;
    };
    std::vector<JobRecord> m_records;           // every row's task records, parallel to the rows
    std::unique_ptr<JobListStore> m_jobStore;   // null: the list is not kept
    std::unique_ptr<JobListWriter> m_jobWriter; // writes long lists beside the window
    QTimer* m_saveTimer = nullptr;
    qint64 m_lastSaveMs = -1000000;
    qint64 m_lastSaveCostMs = 0;
    bool m_restoring = false;
    LoginManager* m_login = nullptr;
    struct QueuedFile {
        QString Path, RelativeFolder;
    };
    std::deque<QueuedFile> m_folderQueue; // files of added folders still to come in
    int m_folderTotal = 0;
    QTimer* m_folderTimer = nullptr;
    QString m_addRelativeFolder; // of the file being added, with 保持文件夹结构
    bool m_stopAsked = false;    // Stop was pressed in this batch: no action after it
    QElapsedTimer m_clock;       // time base of the batch's time left
    QTimer* m_summaryTimer = nullptr;
    std::unique_ptr<QSettings> m_settings;
    QStringList m_pendingSources; // the files of the add in progress
    int m_notAdded = 0;           // files of the current add or drop that were not added
    QStringList FSettingFileList;
    QPixmap FDeleteGraphic;
    QRect FDeleteRect;
    QList<QPixmap> il1;
    QImage m_hookIcon;
    PresetItemDelegate* m_presetDelegate = nullptr;
    std::optional<QPoint> m_presetClick; // last click in the preset list, in its coordinates

    QString m_applicationTitle;
    QString m_siteBase;
    QNetworkAccessManager* m_net = nullptr;
    int m_logLines = 0;
    LogStore m_logStore{kLogPanelKept, kLogPanelDroppedAtOnce};
    int m_logViewLines = 0; // lines in the panel
    bool m_logViewQueued = false;
    QElapsedTimer m_logViewClock; // since the panel was last brought up to date
    // The name of the file being added, put before the lines logged for it: our own notes are
    // written at once (m_noteFile), the converter's lines arrive through the event queue after
    // the add and follow its marks there (m_logFile).
    QString m_noteFile;
    QString m_logFile;
    StatusSummary* m_summary = nullptr;
    bool m_shown = false;
    bool m_closing = false;
};

} // namespace mc::app
