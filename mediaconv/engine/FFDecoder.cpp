#include "FFDecoder.h"

#include "FFError.h"
#include "KeyFrameScan.h"
#include "OpenedSource.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace mc::engine {

namespace {

using Clock = std::chrono::steady_clock;

// A limit that keeps bad input from blocking the caller.
constexpr auto kOpenTimeLimit = std::chrono::seconds(20);

} // namespace

struct FFDecoder::Impl {
    std::string lastErr;
    AVFormatContext* fmt = nullptr;
    MediaFacts facts;                      // what the open file is
    std::unique_ptr<FrameStepper> stepper; // walking its frames

    Clock::time_point deadline = Clock::time_point::max();
    // The open file's interrupt callback goes through this relay, which goes with the file when
    // it is handed on, so that its reads never call into this decoder once it is gone.
    std::unique_ptr<InterruptRelay> relay;
    // The file as opened, for handing it on.
    FileStamp stamp;
    std::string openedForceFormat;

    static int interruptCallback(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return Clock::now() > self->deadline ? 1 : 0;
    }

    ~Impl() { close(); }

    void close() {
        stepper.reset();
        facts = MediaFacts();
        if (fmt)
            avformat_close_input(&fmt);
        fmt = nullptr;
        relay.reset();
    }

    bool fail(const std::string& msg) {
        lastErr = msg;
        return false;
    }

    // The outcome of a call of the stepper, its failure text kept as the decoder's.
    bool stepped(bool ok) {
        if (!ok)
            lastErr = stepper->LastError();
        return ok;
    }
};

FFDecoder::FFDecoder() : d(std::make_unique<Impl>()) {}
FFDecoder::~FFDecoder() = default;

bool FFDecoder::LoadFile(const std::string& path) {
    CloseFile();
    d->lastErr.clear();
    if (path.empty())
        return d->fail("No file name given");
    struct stat sb {};
    if (stat(path.c_str(), &sb) != 0)
        return d->fail("Cannot open \"" + path + "\": " + std::strerror(errno));
    if (S_ISDIR(sb.st_mode))
        return d->fail("\"" + path + "\" is a folder, not a media file");
    if (!S_ISREG(sb.st_mode))
        return d->fail("\"" + path + "\" is not a regular file");
    if (sb.st_size == 0)
        return d->fail("\"" + path + "\" is empty (0 bytes)");

    const AVInputFormat* forced = nullptr;
    if (!ForceFormat.empty()) {
        forced = av_find_input_format(ForceFormat.c_str());
        if (!forced)
            return d->fail("Unknown input format \"" + ForceFormat + "\"");
    }
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt)
        return d->fail("Out of memory");
    d->relay = std::make_unique<InterruptRelay>(AVIOInterruptCB{&Impl::interruptCallback, d.get()});
    fmt->interrupt_callback = d->relay->Callback();
    d->deadline = Clock::now() + kOpenTimeLimit;
    d->stamp = FileStamp{};
    d->stamp.Take(path);
    // Always through the file protocol: a name like "concat:a|b" or "http:x" is a file name here.
    const std::string url = "file:" + path;
    // Local files only, also for what a demuxer opens itself (play lists, references), and a
    // name like "a%d.png" is that one picture, not a numbered sequence.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "pattern_type", "none", 0);
    // Opened as a conversion opens its input (all programs of a transport stream too), so that
    // the open can be handed on to the conversion (TakeOpenedSource).
    av_dict_set(&opts, "scan_all_pmts", "1", 0);
    int ret = avformat_open_input(&fmt, url.c_str(), forced, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        // avformat_open_input frees the context on failure.
        if (ret == AVERROR_INVALIDDATA)
            return d->fail("\"" + path + "\" is not a media file that can be read (" +
                           AvErrorText(ret) + ")");
        if (ret == AVERROR_EXIT)
            return d->fail("Opening \"" + path + "\" took too long");
        return d->fail("Cannot open \"" + path + "\": " + AvErrorText(ret));
    }
    ret = avformat_find_stream_info(fmt, nullptr);
    if (ret < 0) {
        avformat_close_input(&fmt);
        return d->fail("Cannot read the stream information of \"" + path +
                       "\": " + AvErrorText(ret));
    }
    // A stream counts only when its parameters were found: random bytes that a lenient
    // demuxer accepted give streams without size, channels or rate.
    bool usable = false;
    for (unsigned i = 0; i < fmt->nb_streams && !usable; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            usable = par->width > 0 && par->height > 0;
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            usable = par->ch_layout.nb_channels > 0 && par->sample_rate > 0;
    }
    if (!usable) {
        avformat_close_input(&fmt);
        return d->fail("\"" + path + "\" holds no audio or video stream that can be read");
    }
    d->fmt = fmt;
    d->openedForceFormat = ForceFormat;
    int64_t fileSize = int64_t(sb.st_size);
    const int64_t ioSize = fmt->pb ? avio_size(fmt->pb) : -1;
    if (ioSize > 0)
        fileSize = ioSize;
    d->facts = MediaFacts(fmt, path, fileSize);
    d->stepper =
        std::make_unique<FrameStepper>(fmt, path, d->facts.FirstVideoStreamIndex(), &d->deadline);
    d->deadline = Clock::time_point::max();
    return true;
}

void FFDecoder::CloseFile() {
    d->close();
}

std::unique_ptr<OpenedSource> FFDecoder::TakeOpenedSource() {
    std::unique_ptr<OpenedSource> taken;
    if (d->fmt && !d->stepper->ReadSinceOpen()) {
        const std::string fileName = d->facts.FileName();
        d->stepper.reset();
        d->facts = MediaFacts();
        AVFormatContext* fmt = d->fmt;
        d->fmt = nullptr;
        taken = std::make_unique<OpenedSource>(fmt, fileName, d->openedForceFormat, OptionList{},
                                               d->stamp, std::move(d->relay));
    }
    d->close();
    return taken;
}

const std::string& FFDecoder::LastErrMsg() const {
    return d->lastErr;
}
bool FFDecoder::IsOpen() const {
    return d->fmt != nullptr;
}
std::string FFDecoder::FileName() const {
    return d->facts.FileName();
}
int64_t FFDecoder::FileSize() const {
    return d->facts.FileSize();
}
std::string FFDecoder::FormatName() const {
    return d->facts.FormatName();
}
std::string FFDecoder::FormatLongName() const {
    return d->facts.FormatLongName();
}
std::string FFDecoder::FileInfoText() const {
    return d->facts.FileInfoText();
}
SourceFacts FFDecoder::Facts() const {
    return d->facts.Facts();
}
SourceFacts SourceFactsFromDecoder(const FFDecoder& decoder) {
    return decoder.Facts();
}
const MediaFacts& FFDecoder::File() const {
    return d->facts;
}

bool FFDecoder::GetFileStreamInfo(TFileStreamInfo& info) const {
    return d->facts.GetFileStreamInfo(info);
}
TFileStreamInfo FFDecoder::FileStreamInfo() const {
    TFileStreamInfo info;
    GetFileStreamInfo(info);
    return info;
}
int FFDecoder::StreamCount() const {
    return d->facts.StreamCount();
}
int FFDecoder::VideoStreamCount() const {
    return d->facts.VideoStreamCount();
}
int FFDecoder::FirstVideoStreamIndex() const {
    return d->facts.FirstVideoStreamIndex();
}
int FFDecoder::FirstAudioStreamIndex() const {
    return d->facts.FirstAudioStreamIndex();
}
int FFDecoder::FirstSubtitleStreamIndex() const {
    return d->facts.FirstSubtitleStreamIndex();
}
bool FFDecoder::GetVideoStreamInfos(int streamIndex, TVideoStreamInfo& info) const {
    return d->facts.GetVideoStreamInfos(streamIndex, info);
}
bool FFDecoder::FirstVideoStreamInfo(TVideoStreamInfo& info) const {
    return GetVideoStreamInfos(FirstVideoStreamIndex(), info);
}
bool FFDecoder::GetAudioStreamInfos(int streamIndex, TAudioStreamInfo& info) const {
    return d->facts.GetAudioStreamInfos(streamIndex, info);
}

bool FFDecoder::Decode(int streamIndex) {
    if (!d->stepper)
        return d->fail("No file is open");
    return d->stepped(d->stepper->Decode(streamIndex));
}

bool FFDecoder::DecodePreviousFrame(int streamIndex) {
    if (!d->stepper)
        return d->fail("No file is open");
    return d->stepped(d->stepper->DecodePrevious(streamIndex));
}

bool FFDecoder::Seek(int64_t timeUs, int flags) {
    if (!d->stepper)
        return d->fail("No file is open");
    return d->stepped(d->stepper->Seek(timeUs, flags));
}

FrameStepper::Jump FFDecoder::JumpTo(int64_t timeUs, bool atOrAfter,
                                     const std::function<void()>& nearPicture,
                                     const std::function<bool()>& stop) {
    if (!d->stepper)
        return d->fail("No file is open"), FrameStepper::Jump::Failed;
    const FrameStepper::Jump j = d->stepper->JumpTo(timeUs, atOrAfter, nearPicture, stop);
    if (j == FrameStepper::Jump::Failed)
        d->lastErr = d->stepper->LastError();
    return j;
}

int64_t FFDecoder::FramePTS() const {
    return d->stepper ? d->stepper->FramePTS() : kNoTime;
}

bool FFDecoder::CopyToBitmap(TBitmap32& bmp) const {
    if (!d->stepper)
        return d->fail("No frame has been decoded yet");
    return d->stepped(d->stepper->CopyToBitmap(bmp));
}

bool FFDecoder::KeyFrameTimes(std::vector<int64_t>& times, int streamIndex,
                              const std::function<bool()>& stop) {
    times.clear();
    if (!d->fmt)
        return d->fail("No file is open");
    if (d->stepper->ReadSinceOpen())
        return d->fail("Key frames are read only from a file just opened, before its frames");
    const int stream = streamIndex < 0 ? FirstVideoStreamIndex() : streamIndex;
    std::string error;
    const bool ok = ScanKeyFramePackets(d->fmt, stream, &d->deadline, stop, times, error);
    // A demuxer cannot be brought back to its first packet in every format (a time seek in a
    // transport stream lands near it, a byte seek in Matroska loses the header): the file is
    // done with.
    CloseFile();
    if (!error.empty())
        d->lastErr = error;
    return ok;
}

} // namespace mc::engine
