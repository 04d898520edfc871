#include "ClipCutter.h"

#include "ClipMath.h"
#include "KeyFrameScanner.h"
#include "PreviewDecoder.h"
#include "PreviewImage.h"
#include "TrackBar.h"

#include "KeyFrameScan.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace mc {

namespace {

const QColor kSkyBlue(166, 202, 240);
const char* const kCutTimeUnset = "N/A";

QString qs(const std::string& s) {
    return QString::fromStdString(s);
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

ClipCutter::ClipCutter(QWidget* parent) : QGroupBox(tr("截取视频 (秒)"), parent) {
    setObjectName("grpCutClip");
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setFixedWidth(96);
        return b;
    };
    auto timeBox = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedWidth(96);
        e->setToolTip(tr("输入时间（00:01:23.500 或 83.5）后按回车"));
        return e;
    };

    // The preview is at least 240x158 and takes whatever the dialog grows by.
    Image1 = new PreviewImage("Image1", QSize(240, 158), this);
    Image1->AllowGrowth();
    Image1->setToolTip(tr("Click to view current picture in actual size"));
    TrackBar1 = new TrackBar("TrackBar1", this);
    TrackBar1->setTickPosition(QSlider::TicksAbove);
    TrackBar1->SetShowSelRange(true);
    TrackBar1->setRange(0, 10);
    TrackBar1->setValue(0);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickInterval(1);
    TrackBar1->setMinimumWidth(Image1->width());
    TrackBar1->setMinimumHeight(30);
    lblPTS = new QLabel(this);
    lblPTS->setObjectName("lblPTS");
    btnStartTime = button("btnStartTime", tr("设置开始点"));
    edtStartTime = timeBox("edtStartTime");
    // One line under the track bar, beside the marks it explains, there only while the key
    // frames are shown: the column of buttons has no line to spare, the preview gives way.
    lblStartKeyFrame = new QLabel(this);
    lblStartKeyFrame->setObjectName("lblStartKeyFrame");
    lblStartKeyFrame->setFixedHeight(lblStartKeyFrame->fontMetrics().height());
    lblStartKeyFrame->setVisible(false);
    btnEndTime = button("btnEndTime", tr("设置结束点"));
    edtEndTime = timeBox("edtEndTime");
    btnNextFrame = button("btnNextFrame", tr("下一帧"));
    btnEndOfFile = button("btnEndOfFile", tr("到结尾"));
    btnEndOfFile->setToolTip(tr("把结束点设在文件的结尾（包括最后一帧）"));
    chkCutClip = new QCheckBox(tr("截取剪切"), this);
    chkCutClip->setObjectName("chkCutClip");
    chkSmartCut = new QCheckBox(tr("精确快速剪切"), this);
    chkSmartCut->setObjectName("chkSmartCut");
    SetSmartCutAllowed(false);
    // A smart cut starts on the start mark itself: the note on the key frame goes.
    connect(chkSmartCut, &QCheckBox::toggled, this, [this] { ShowStartKeyFrame(); });

    auto* l = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(Image1, 1);
    left->addWidget(TrackBar1);
    left->addWidget(lblStartKeyFrame);
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    for (QWidget* w :
         std::initializer_list<QWidget*>{lblPTS, btnStartTime, edtStartTime, btnEndTime, edtEndTime,
                                         btnEndOfFile, btnNextFrame, chkCutClip, chkSmartCut})
        right->addWidget(w);
    right->addStretch();
    l->addLayout(left, 1);
    l->addLayout(right);

    m_preview = new PreviewDecoder(this);
    connect(m_preview, &PreviewDecoder::frameReady, this, &ClipCutter::PreviewFrameArrived,
            Qt::QueuedConnection);
    m_keyScan = new KeyFrameScanner(this);
    connect(m_keyScan, &KeyFrameScanner::scanned, this, &ClipCutter::KeyFramesArrived);
    connect(TrackBar1, &QSlider::valueChanged, this, &ClipCutter::TrackBar1Change);
    connect(btnNextFrame, &QPushButton::clicked, this, &ClipCutter::btnNextFrameClick);
    connect(btnStartTime, &QPushButton::clicked, this, &ClipCutter::btnStartTimeClick);
    connect(btnEndTime, &QPushButton::clicked, this, &ClipCutter::btnEndTimeClick);
    connect(btnEndOfFile, &QPushButton::clicked, this, &ClipCutter::btnEndOfFileClick);
    connect(Image1, &PreviewImage::clicked, this, &ClipCutter::previewClicked);
    connect(Image1, &PreviewImage::resized, this, &ClipCutter::RedrawPreview);

    // A typed time is taken with Enter (which must not press the dialog's default button) or
    // when the box is left.
    for (QLineEdit* box : {edtStartTime, edtEndTime}) {
        box->installEventFilter(this);
        connect(box, &QLineEdit::editingFinished, this, [this, box] { TypedCutTime(box); });
    }

    // Keys of the whole window; a text box that has the focus keeps its own keys.
    auto key = [this](const QKeySequence& sequence, auto handler) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    key(QKeySequence(Qt::Key_Right), [this] { StepFrames(1); });
    key(QKeySequence(Qt::Key_Left), [this] { StepFrames(-1); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { StepPreviewSeconds(1); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { StepPreviewSeconds(-1); });
    key(QKeySequence(Qt::Key_Home), [this] { StepPreview(-TrackBar1->maximum() - 1); });
    key(QKeySequence(Qt::Key_End), [this] { StepPreview(TrackBar1->maximum() + 1); });
    key(QKeySequence(Qt::Key_I), [this] { btnStartTimeClick(); });
    key(QKeySequence(Qt::Key_O), [this] { btnEndTimeClick(); });

    ResetPreview(true);
}

// ---------------------------------------------------------------------------------------------
// Cut range

void ClipCutter::StoreClip(ConversionSettings& s) const {
    s.FStartTime = m_clip.FStartTime;
    s.FEndTime = m_clip.FEndTime;
    s.FFirstPTS = m_clip.FFirstPTS;
    s.chkCutClip = checkState(chkCutClip);
    s.chkSmartCut = checkState(chkSmartCut);
}

void ClipCutter::ApplyClip(const ConversionSettings& s) {
    m_clip.FStartTime = s.FStartTime;
    m_clip.FEndTime = s.FEndTime;
    m_clip.FFirstPTS = s.FFirstPTS;
    setCheckState(chkCutClip, s.chkCutClip);
    // Both states, as kept; the dialog's rule sets the enabled state again when the video
    // codec, the format or the file changes.
    setCheckState(chkSmartCut, s.chkSmartCut);
    ShowCutRange();
}

void ClipCutter::SetSmartCutAllowed(bool allowed) {
    chkSmartCut->setEnabled(allowed);
    chkSmartCut->setToolTip(allowed ? tr("只重新编码开头和结尾的几帧，其余画面直接复制")
                                    : tr("要用精确快速剪切，视频须选“不转换”，原视频须是 H.264 或 "
                                         "H.265，格式须是 MP4、MOV、MKV 或 TS"));
    if (lblStartKeyFrame)
        ShowStartKeyFrame();
}

void ClipCutter::ResetClip() {
    ResetPreview(true);
}

// ---------------------------------------------------------------------------------------------
// Decoder and preview

void ClipCutter::SetDecoder(engine::FFDecoder* decoder, bool preview) {
    // The cut range is reset when the dialog is created, never by a decoder: a range chosen on
    // one file, or loaded with a preset before the first file arrived, applies to every file.
    ResetPreview(false);
    FDecoder = decoder;
    m_origin = 0;
    m_keyScan->Stop();
    m_keyFrames.clear();
    m_keyFramesKnown = false;
    m_keyFramesWanted = false;
    if (!decoder) {
        m_hasVideo = false;
        return;
    }
    m_hasVideo = decoder->FirstVideoStreamIndex() >= 0;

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
    m_framesPerSecond =
        haveVideoInfo && video.FrameRateDen > 0
            ? int(std::max<int64_t>(RoundHalfEven(double(video.FrameRateNum) / video.FrameRateDen),
                                    1))
            : 0;
    m_sarNum = haveVideoInfo && video.SarNum > 0 && video.SarDen > 0 ? video.SarNum : 1;
    m_sarDen = haveVideoInfo && video.SarNum > 0 && video.SarDen > 0 ? video.SarDen : 1;
    m_rotation = haveVideoInfo ? video.Rotation : 0;

    if (!preview) {
        ConversionSettings clip = m_clip;
        clip.chkCutClip = checkState(chkCutClip);
        if (m_hasVideo && m_clip.FFirstPTS == kUnsetFirstPTS && clip.CutApplies())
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
    m_keyFramesWanted = m_hasVideo;
    ScanKeyFrames();
    ShowCutRange();
}

void ClipCutter::ResetPreview(bool resetClip) {
    FCurrentPTS = 0;
    lblPTS->setText(qs(FormatPTS(FCurrentPTS)));

    FBitmap = QImage();
    m_frame = engine::TBitmap32();
    Image1->Canvas().fill(kSkyBlue);
    Image1->update();

    TrackBar1->setEnabled(false);
    TrackBar1->setValue(0);
    TrackBar1->SetMarks({});
    AdjustTrackBar();

    if (resetClip) {
        FDuration = 0;
        FFrames = 0;
        m_clip.ResetClipState();
        setCheckState(chkCutClip, m_clip.chkCutClip);
        TrackBar1->SetSelStart(0);
        TrackBar1->SetSelEnd(0);
        edtStartTime->setText(kCutTimeUnset);
        edtEndTime->setText(kCutTimeUnset);
    }
}

void ClipCutter::ShowCutRange() {
    const CutRangeTexts t = CutRangeDisplay(m_clip.FStartTime, m_clip.FEndTime);
    edtStartTime->setText(t.start.empty() ? QString(kCutTimeUnset) : qs(t.start));
    edtEndTime->setText(t.end.empty() ? QString(kCutTimeUnset) : qs(t.end));
    if (FDuration > 0) {
        const int maximum = TrackBar1->maximum();
        TrackBar1->SetSelStart(
            t.start.empty() ? 0 : TrackPositionOfTime(m_clip.FStartTime, maximum, FDuration));
        TrackBar1->SetSelEnd(
            t.end.empty() ? 0 : TrackPositionOfTime(m_clip.FEndTime, maximum, FDuration));
    }
    ShowStartKeyFrame();
}

void ClipCutter::AdjustTrackBar() {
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

void ClipCutter::ShowCurrentFrame() {
    // Times are shown and stored from the start of the file, as players show them and as the
    // encoder reads "-ss".
    FCurrentPTS = FileTime(FDecoder->FramePTS(), m_origin);
    if (m_clip.FFirstPTS == kUnsetFirstPTS)
        m_clip.FFirstPTS = FCurrentPTS;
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

void ClipCutter::DecodeNextFrame() {
    if (FDecoder && FDecoder->Decode(-1))
        ShowCurrentFrame();
}

void ClipCutter::DrawFitted(QImage& canvas, const QImage& bitmap) const {
    // Drawn in the picture's display shape (its pixels widened or narrowed by their aspect) and
    // upright, as the conversion turns it.
    const DisplaySize shown = DisplaySizeOf(bitmap.width(), bitmap.height(), m_sarNum, m_sarDen);
    const bool sideways = m_rotation % 180 != 0;
    const FitRect r = FittedRect(sideways ? shown.h : shown.w, sideways ? shown.w : shown.h,
                                 canvas.width(), canvas.height());
    if (r.w <= 0 || r.h <= 0)
        return;
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(r.x + r.w / 2.0, r.y + r.h / 2.0);
    p.rotate(m_rotation);
    const double w = sideways ? r.h : r.w, h = sideways ? r.w : r.h;
    p.drawImage(QRectF(-w / 2.0, -h / 2.0, w, h), bitmap);
}

void ClipCutter::RedrawPreview() {
    // The picture was made anew at another size: the frame again, as large as fits.
    Image1->Canvas().fill(kSkyBlue);
    if (!FBitmap.isNull())
        DrawFitted(Image1->Canvas(), FBitmap);
    Image1->update();
}

void ClipCutter::TrackBar1Change(int position) {
    if (!m_hasVideo) {
        // Without video the bar is a clock in tenths of a second; nothing is decoded. A time set
        // from elsewhere (a typed time) keeps its own value.
        if (FChanging)
            return;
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

void ClipCutter::PreviewFrameArrived(const PreviewFrame& frame) {
    if (frame.image.isNull())
        return;
    FCurrentPTS = FileTime(frame.pts, m_origin);
    if (m_clip.FFirstPTS == kUnsetFirstPTS)
        m_clip.FFirstPTS = FCurrentPTS;
    lblPTS->setText(qs(FormatPTS(FCurrentPTS)));
    // A frame the user asked for with the bar leaves the bar where the user put it; the frame of
    // "下一帧" moves the bar to its place, once the preview has caught up.
    const bool follows = frame.serial == m_barFollowsSerial || frame.serial == m_stepSerial;
    if (frame.final && follows && m_preview->Outstanding() == 0 && !FChanging && FDuration > 0) {
        FlagGuard guard(FChanging);
        TrackBar1->setValue(TrackPositionOfTime(FCurrentPTS, TrackBar1->maximum(), FDuration));
        // Key steps move the bar as the bar's own steps did: later moves start from here.
        if (frame.serial == m_stepSerial)
            FLastPosition = TrackBar1->value();
    }
    FBitmap = frame.image;
    DrawFitted(Image1->Canvas(), FBitmap);
    Image1->update();
    if (frame.final && m_preview->Outstanding() == 0 && m_pendingMark != PendingMark::None) {
        const PendingMark mark = m_pendingMark;
        m_pendingMark = PendingMark::None;
        // The frame the time falls in may still make a range that cannot be cut.
        if (RefuseMark(mark == PendingMark::Start, FCurrentPTS))
            return;
        mark == PendingMark::Start ? btnStartTimeClick() : btnEndTimeClick();
    }
}

bool ClipCutter::PreviewBusy() const {
    return m_preview->Outstanding() > 0;
}

bool ClipCutter::WaitForPreview(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (PreviewBusy() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    return !PreviewBusy();
}

// ---------------------------------------------------------------------------------------------
// Moving and marking

void ClipCutter::StepPreview(int positions) {
    if (!TrackBar1->isEnabled())
        return;
    TrackBar1->setValue(
        std::clamp(TrackBar1->value() + positions, TrackBar1->minimum(), TrackBar1->maximum()));
}

void ClipCutter::StepFrames(int frames) {
    if (!m_hasVideo || !FDecoder) {
        StepPreview(frames);
        return;
    }
    if (!TrackBar1->isEnabled() || frames == 0)
        return;
    // Steps go to the decoder in order and add up while it is busy, so that every press moves
    // one frame however fast the keys come.
    m_stepSerial =
        m_preview->Request(frames > 0 ? PreviewRequest::Kind::Next : PreviewRequest::Kind::Previous,
                           0, frames > 0 ? frames : -frames);
}

void ClipCutter::StepPreviewSeconds(int seconds) {
    if (m_hasVideo && FDecoder && m_framesPerSecond > 0) {
        // One second's worth of frames, counted in frames: the bar's scale may include audio
        // past the last frame.
        StepFrames(seconds * m_framesPerSecond);
        return;
    }
    if (!TrackBar1->isEnabled() || FDuration <= 0)
        return;
    const int64_t wanted =
        std::clamp<int64_t>(FCurrentPTS + seconds * int64_t(1000000), 0, FDuration);
    StepPreview(TrackPositionOfTime(wanted, TrackBar1->maximum(), FDuration) - TrackBar1->value());
}

bool ClipCutter::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == edtStartTime || watched == edtEndTime) && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            TypedCutTime(static_cast<QLineEdit*>(watched));
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void ClipCutter::TypedCutTime(QLineEdit* box) {
    if (!box->isModified())
        return;
    box->setModified(false);
    const std::optional<int64_t> typed = ParseTimeText(box->text().toStdString());
    if (!typed) {
        ShowCutRange();
        emit refused(tr("这不是时间：请输入 时:分:秒.毫秒（如 00:01:23.500）或秒数（如 83.5）。"));
        return;
    }
    const bool start = box == edtStartTime;
    if (RefuseMark(start, *typed))
        return;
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
    // The preview goes to the frame the time falls in (the frame shown at that time), and the
    // mark is set on it once it is there, as the mark buttons set it on the frame shown.
    m_pendingMark = start ? PendingMark::Start : PendingMark::End;
    m_preview->Request(PreviewRequest::Kind::Shown, time > 0 ? time + m_origin : 0);
    if (FDuration > 0) {
        FlagGuard guard(FChanging);
        TrackBar1->setValue(TrackPositionOfTime(time, TrackBar1->maximum(), FDuration));
    }
    FLastPosition = TrackBar1->value();
}

bool ClipCutter::RefuseMark(bool start, int64_t time) {
    const CutMarkProblem problem =
        CheckCutMark(start, time, FDuration, m_clip.FStartTime != kUnsetStartTime,
                     m_clip.FStartTime, m_clip.FEndTime != kUnsetEndTime, m_clip.FEndTime);
    if (problem == CutMarkProblem::None)
        return false;
    ShowCutRange();
    switch (problem) {
    case CutMarkProblem::StartBeyondFile:
        emit refused(tr("开始时间超出了文件的长度（%1）。").arg(qs(FormatPTS(FDuration))));
        break;
    case CutMarkProblem::StartNotBeforeEnd:
        emit refused(tr("开始点必须在结束点（%1）之前。").arg(qs(FormatPTS(m_clip.FEndTime))));
        break;
    case CutMarkProblem::EndNotAfterStart:
        emit refused(tr("结束点必须在开始点（%1）之后。").arg(qs(FormatPTS(m_clip.FStartTime))));
        break;
    case CutMarkProblem::None:
        break;
    }
    return true;
}

void ClipCutter::btnEndOfFileClick() {
    if (FDuration <= 0)
        return;
    // The end mark is exclusive: the end of the file includes the last frame.
    if (RefuseMark(false, FDuration))
        return;
    TrackBar1->SetSelEnd(TrackBar1->maximum());
    edtEndTime->setText(qs(FormatPTS(FDuration)));
    m_clip.chkCutClip = checkState(chkCutClip);
    m_clip.SetEndPoint(FDuration);
    chkCutClip->setEnabled(m_clip.chkCutClip.enabled);
}

void ClipCutter::btnNextFrameClick() {
    if (m_hasVideo && FDecoder)
        m_barFollowsSerial = m_preview->Request(PreviewRequest::Kind::Next);
}

void ClipCutter::btnStartTimeClick() {
    TrackBar1->SetSelStart(TrackBar1->value());
    edtStartTime->setText(qs(FormatPTS(FCurrentPTS)));
    m_clip.chkCutClip = checkState(chkCutClip);
    m_clip.SetStartPoint(FCurrentPTS);
    chkCutClip->setEnabled(m_clip.chkCutClip.enabled);
    ShowStartKeyFrame();
}

void ClipCutter::btnEndTimeClick() {
    TrackBar1->SetSelEnd(TrackBar1->value());
    edtEndTime->setText(qs(FormatPTS(FCurrentPTS)));
    m_clip.chkCutClip = checkState(chkCutClip);
    m_clip.SetEndPoint(FCurrentPTS);
    chkCutClip->setEnabled(m_clip.chkCutClip.enabled);
}

} // namespace mc

// ---------------------------------------------------------------------------------------------
// Key frames (the video is copied)

namespace mc {

void ClipCutter::ShowKeyFrames(bool show) {
    if (show == m_showKeyFrames)
        return;
    m_showKeyFrames = show;
    lblStartKeyFrame->setVisible(show);
    ScanKeyFrames();
    ShowKeyFrameMarks();
    ShowStartKeyFrame();
}

bool ClipCutter::KeyFramesBusy() const {
    return m_keyScan->Busy();
}

void ClipCutter::ScanKeyFrames() {
    if (!m_showKeyFrames || !m_keyFramesWanted || m_keyFramesKnown || !FDecoder)
        return;
    m_keyFramesKnown = true; // being read: asked once per file
    m_keyScan->Scan(FDecoder->FileName(), FDecoder->ForceFormat);
}

void ClipCutter::KeyFramesArrived(int, const std::vector<int64_t>& times, bool) {
    // Whatever could be read is shown; a file that breaks off shows the key frames before.
    m_keyFrames.clear();
    m_keyFrames.reserve(times.size());
    for (int64_t t : times)
        m_keyFrames.push_back(FileTime(t, m_origin));
    ShowKeyFrameMarks();
    ShowStartKeyFrame();
}

void ClipCutter::ShowKeyFrameMarks() {
    std::vector<int> marks;
    if (m_showKeyFrames && FDuration > 0) {
        marks.reserve(m_keyFrames.size());
        for (int64_t t : m_keyFrames)
            marks.push_back(TrackPositionOfTime(t, TrackBar1->maximum(), FDuration));
    }
    TrackBar1->SetMarks(std::move(marks));
}

void ClipCutter::ShowStartKeyFrame() {
    QString note;
    const bool exact = chkSmartCut->isEnabled() && chkSmartCut->isChecked();
    if (m_showKeyFrames && m_keyFramesWanted && m_clip.FStartTime != kUnsetStartTime && !exact) {
        if (KeyFramesBusy()) {
            note = tr("正在查找关键帧…");
        } else if (!m_keyFrames.empty()) {
            // A copy starts at the key frame at or before the start mark.
            const int64_t key = engine::KeyFrameAtOrBefore(m_keyFrames, m_clip.FStartTime);
            if (key != m_clip.FStartTime)
                note = tr("从关键帧 %1 开始").arg(qs(FormatPTS(key)));
        }
    }
    lblStartKeyFrame->setText(note);
    lblStartKeyFrame->setToolTip(note.isEmpty() ? QString()
                                                : tr("直接复制只能从关键帧开始：输出从这一帧开始"));
}

} // namespace mc
