#pragma once
// The clip cutter of the option dialog (the group "截取视频 (秒)"): a frame preview of the file
// the main window lends, a track bar to move through it, the start and end marks with their
// time boxes, "下一帧" and the check box "截取剪切".
//
// The cutter works on a decoder it is lent (SetDecoder) and never owns it; moving through the
// file is decoded by a PreviewDecoder on its own thread. Decoders never reset the cut range (only
// ResetClip does, when the dialog is created), so a range chosen once, or loaded with a preset,
// applies to every file until new marks are set or a preset is loaded. Times are measured from
// the start of the file (the file's start time), as players show them and as the encoder's "-ss"
// reads them; for files that start at 0 they are the decoder's own time stamps.
//
// Keys, whenever the focus is not in a text box of the window: Left/Right one frame,
// Shift+Left/Right one second's worth of frames, Home/End the first/last frame, I/O the start/end
// mark. "到结尾" sets the end mark at the end of the file. A typed time goes to the frame it falls
// in (for audio the time itself); a mark that leaves no range to cut is refused with a message.
// The preview is drawn in the picture's display shape (its sample aspect applied).
//
// While the video is copied ("不转换", ShowKeyFrames) a cut can only start at a key frame: the
// track bar marks the key frames, and a note under it names the key frame the copy starts from
// when the start mark is not one.

#include "ConversionSettings.h"

#include <QGroupBox>
#include <QImage>

#include "FFDecoder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mc {

class KeyFrameScanner;
class PreviewDecoder;
class PreviewImage;
struct PreviewFrame;
class TrackBar;

class ClipCutter : public QGroupBox {
    Q_OBJECT
public:
    explicit ClipCutter(QWidget* parent = nullptr);

    /// Lends the cutter `decoder` with a file loaded (nullptr: none): shows its first frame,
    /// sets up the track bar and shows the cut range in force, which it keeps. Without `preview`
    /// (a job's options are built while the dialog stays hidden) no preview is started and the
    /// file is read only when a cut needs its first frame's time, so that its open can go on to
    /// the job unread.
    void SetDecoder(engine::FFDecoder* decoder, bool preview = true);
    /// Enables "精确快速剪切" (chkSmartCut) or greys it out, its tick kept.
    void SetSmartCutAllowed(bool allowed);
    engine::FFDecoder* Decoder() const { return FDecoder; }

    /// Writes the cut range (FStartTime, FEndTime, FFirstPTS, chkCutClip) into `settings`.
    void StoreClip(ConversionSettings& settings) const;
    /// Takes the cut range of `settings` and shows it.
    void ApplyClip(const ConversionSettings& settings);
    /// Forgets the cut range (marks unset, "截取剪切" unchecked and disabled).
    void ResetClip();

    /// Time (us) of the frame shown, from the start of the file, or for a file without video the
    /// time of the track bar.
    int64_t CurrentPTS() const { return FCurrentPTS; }
    /// The preview frame at its decoded size; a null image when there is none.
    const QImage& PreviewBitmap() const { return FBitmap; }
    /// Width of one of the video's pixels divided by its height, as the file declares it (1 when
    /// it declares none).
    double PixelAspect() const { return double(m_sarNum) / double(m_sarDen); }
    /// Clockwise quarter turn that shows the video upright (its display matrix; 0 without).
    int Rotation() const { return m_rotation; }
    /// Whether frames asked of the preview decoder are still on their way.
    bool PreviewBusy() const;
    /// Handles events until the preview has caught up (or `timeoutMs` passed); true when it has.
    bool WaitForPreview(int timeoutMs = 10000);
    /// Track bar position for which the shown frame was fetched.
    int LastPosition() const { return FLastPosition; }
    /// Number of track bar steps of the file.
    int Frames() const { return FFrames; }
    /// Duration (us) of the file, 0 after a full reset.
    int64_t Duration() const { return FDuration; }

    /// Whether the key frames are shown (the video is copied). Showing them reads the file's
    /// packets on a thread of their own, once per file.
    void ShowKeyFrames(bool show);
    /// The key frames of the file (times from the start of the file, sorted); empty until read.
    const std::vector<int64_t>& KeyFrames() const { return m_keyFrames; }
    /// Whether the key frames of the file have been read (or are being read).
    bool KeyFramesKnown() const { return m_keyFramesKnown; }
    bool KeyFramesBusy() const;

signals:
    /// The user clicked the preview picture.
    void previewClicked();
    /// A typed time was refused; `text` tells the user why.
    void refused(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void TrackBar1Change(int position);
    void btnNextFrameClick();
    void PreviewFrameArrived(const mc::PreviewFrame& frame);
    void KeyFramesArrived(int serial, const std::vector<int64_t>& times, bool complete);
    /// Moves the track bar by `positions` (frames), or by whole seconds, within its range.
    void StepPreview(int positions);
    void StepPreviewSeconds(int seconds);
    /// Moves the preview by `frames` frames (forward when above 0); steps made while the
    /// preview is busy add up. Without video, as many track bar steps.
    void StepFrames(int frames);
    /// A time typed into the start or end box: the preview goes there and the mark is set.
    void TypedCutTime(QLineEdit* box);
    void btnStartTimeClick();
    void btnEndTimeClick();
    /// Sets the end mark at the end of the file, the last frame included.
    void btnEndOfFileClick();

private:
    void ResetPreview(bool resetClip);
    void AdjustTrackBar();
    void ShowCutRange();
    void ShowCurrentFrame();
    void DecodeNextFrame();
    void RedrawPreview();
    void DrawFitted(QImage& canvas, const QImage& bitmap) const;
    /// Refuses a start (`start`) or end mark at `time` that leaves no range to cut, telling the
    /// user why (signal refused); false when the mark may be set.
    bool RefuseMark(bool start, int64_t time);
    /// Reads the key frames of the file when they are shown and not known yet.
    void ScanKeyFrames();
    /// The marks along the track bar and the note under the start box.
    void ShowKeyFrameMarks();
    void ShowStartKeyFrame();

    // The cut range; chkCutClip's state lives in its check box.
    ConversionSettings m_clip;

    engine::FFDecoder* FDecoder = nullptr;
    engine::TBitmap32 m_frame; // pixels of FBitmap
    QImage FBitmap;            // wraps m_frame
    int64_t FDuration = 0;
    int FFrames = 0;
    bool FChanging = false;
    int64_t FCurrentPTS = 0;
    int FLastPosition = 0;
    bool m_hasVideo = false;
    // Decoder time (us) of the start of the file: every time the cutter shows or stores is
    // measured from here.
    int64_t m_origin = 0;
    PreviewDecoder* m_preview = nullptr;
    KeyFrameScanner* m_keyScan = nullptr;
    bool m_showKeyFrames = false;
    bool m_keyFramesKnown = false;
    std::vector<int64_t> m_keyFrames; // from the start of the file
    bool m_keyFramesWanted = false;   // a file the preview shows, whose key frames may be read
    int m_barFollowsSerial = 0;       // the wish whose frame moves the track bar ("下一帧")
    int m_stepSerial = 0;             // the newest key step, whose frame moves the track bar too
    int m_framesPerSecond = 0;        // frames in one second of video (rounded), 0 without video
    int m_sarNum = 1, m_sarDen = 1;   // the shape of the video's pixels
    int m_rotation = 0;               // the turn that shows the video upright
    // A mark to set on the frame the preview is going to (a typed start or end time).
    enum class PendingMark { None, Start, End };
    PendingMark m_pendingMark = PendingMark::None;

    // Controls, named as their object names.
    PreviewImage* Image1 = nullptr;
    TrackBar* TrackBar1 = nullptr;
    QLabel* lblPTS = nullptr;
    QPushButton* btnStartTime = nullptr;
    QLineEdit* edtStartTime = nullptr;
    QLabel* lblStartKeyFrame = nullptr;
    QPushButton* btnEndTime = nullptr;
    QLineEdit* edtEndTime = nullptr;
    QPushButton* btnNextFrame = nullptr;
    QPushButton* btnEndOfFile = nullptr;
    QCheckBox* chkCutClip = nullptr;
    QCheckBox* chkSmartCut = nullptr; ///< "精确快速剪切" (see ConversionSettings::chkSmartCut)
};

} // namespace mc
