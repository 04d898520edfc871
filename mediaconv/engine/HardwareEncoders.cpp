// Finding the hardware H.264 encoder that works on this machine.

#include "HardwareEncoders.h"

#include "AvPointers.h"
#include "FFError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <mutex>

namespace mc::engine {

namespace {

// The encoder context, the grey picture and the VAAPI frame pool all take their size from here, so
// they agree with each other. An even side also keeps the halved chroma height exact: 256 rows of
// luma, 128 of chroma.
constexpr int kTestSide = 256;

using ContextPtr = AvCodecContextPtr;
using FramePtr = AvFramePtr;
using BufferPtr = AvBufferPtr;

// An encoder context for the test pictures (the test size at 25 frames a second) in `format`.
ContextPtr TestEncoder(const AVCodec* codec, AVPixelFormat format) {
    // The context is returned unopened: size, time base and pixel format must be set before
    // avcodec_open2, and VAAPI still has to attach its frame pool in between.
    ContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = kTestSide;
    enc->height = kTestSide;
    enc->time_base = AVRational{1, 25};
    enc->framerate = AVRational{25, 1};
    enc->pix_fmt = format;
    return enc;
}

// A grey picture of the test size in `format`.
FramePtr GreyFrame(AVPixelFormat format) {
    FramePtr f(av_frame_alloc());
    if (!f)
        return nullptr;
    f->format = format;
    f->width = kTestSide;
    f->height = kTestSide;
    // Format, width and height must already be set, since the buffer sizes are computed from them.
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    // Stops at the first missing plane. NV12 fills 256 rows of plane 0 and 128 of the interleaved
    // chroma plane; YUV420P fills 128 rows in each of planes 1 and 2. The value 128 is mid grey as
    // luma and no colour as chroma. Whole lines are filled, padding included.
    for (int p = 0; p < AV_NUM_DATA_POINTERS && f->data[p]; ++p) {
        const int rows = p == 0 ? kTestSide : kTestSide / 2;
        for (int y = 0; y < rows; ++y)
            std::fill_n(f->data[p] + y * f->linesize[p], f->linesize[p], uint8_t(128));
    }
    f->pts = 0;
    return f;
}

// Sends `frame` and the end of the stream, and waits for a packet.
bool EncodeOne(AVCodecContext* enc, AVFrame* frame, std::string& why) {
    int ret = avcodec_send_frame(enc, frame);
    // The null frame starts draining, so an encoder that holds pictures back for look-ahead or
    // reordering still hands out the packet of this single frame.
    if (ret >= 0)
        ret = avcodec_send_frame(enc, nullptr);
    AvPacketPtr pkt(av_packet_alloc());
    // A failed send skips the loop. While draining, packets come until AVERROR_EOF; an empty
    // packet is passed over and the next one asked for.
    while (ret >= 0) {
        ret = avcodec_receive_packet(enc, pkt.get());
        if (ret >= 0 && pkt->size > 0)
            return true;
    }
    // The loop ends here only with a negative `ret`: end of stream means nothing useful came out,
    // anything else is a real error.
    why =
        ret == AVERROR_EOF ? "the encoder gave no packet" : "encoding failed: " + AvErrorText(ret);
    return false;
}

// The software format the encoder takes: NV12 when it can, else its first.
AVPixelFormat SoftwareFormatOf(const AVCodec* codec) {
    AVPixelFormat first = AV_PIX_FMT_NONE;
    // A codec without a format list skips the loop and yields AV_PIX_FMT_NONE, which the caller
    // reports as a failure.
    for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p) {
        // The codec's own order decides between these two: a list of yuv420p, nv12 gives yuv420p.
        if (*p == AV_PIX_FMT_NV12 || *p == AV_PIX_FMT_YUV420P)
            return *p;
        // These four are device surfaces, which GreyFrame cannot fill from ordinary memory, so
        // they never become the fallback.
        if (first == AV_PIX_FMT_NONE && *p != AV_PIX_FMT_CUDA && *p != AV_PIX_FMT_QSV &&
            *p != AV_PIX_FMT_VAAPI && *p != AV_PIX_FMT_D3D11)
            first = *p;
    }
    return first;
}

bool TestVaapi(const AVCodec* codec, const std::string& node, std::string& why) {
    AVBufferRef* device = nullptr;
    int ret = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
    if (ret < 0) {
        why = "cannot open the device: " + AvErrorText(ret);
        return false;
    }
    // Takes ownership at once, so each return below releases the device; the frame pool holds a
    // reference of its own.
    BufferPtr deviceRef(device);
    BufferPtr frames(av_hwframe_ctx_alloc(device));
    if (!frames) {
        why = "no frames on the device";
        return false;
    }
    auto* fc = reinterpret_cast<AVHWFramesContext*>(frames->data);
    fc->format = AV_PIX_FMT_VAAPI;
    // Must match the format of the grey picture uploaded below.
    fc->sw_format = AV_PIX_FMT_NV12;
    fc->width = kTestSide;
    fc->height = kTestSide;
    fc->initial_pool_size = 4;
    if ((ret = av_hwframe_ctx_init(frames.get())) < 0) {
        why = "no NV12 frames on the device: " + AvErrorText(ret);
        return false;
    }
    ContextPtr enc = TestEncoder(codec, AV_PIX_FMT_VAAPI);
    // The encoder gets its own reference, freed with the context. It must be in place before the
    // encoder is opened.
    enc->hw_frames_ctx = av_buffer_ref(frames.get());
    if ((ret = avcodec_open2(enc.get(), codec, nullptr)) < 0) {
        why = "cannot open the encoder: " + AvErrorText(ret);
        return false;
    }
    FramePtr sw = GreyFrame(AV_PIX_FMT_NV12);
    FramePtr hw(av_frame_alloc());
    // The order matters: `hw` first receives a surface from the pool, then the grey picture is
    // copied onto it.
    if (!sw || !hw || av_hwframe_get_buffer(frames.get(), hw.get(), 0) < 0 ||
        av_hwframe_transfer_data(hw.get(), sw.get(), 0) < 0) {
        why = "cannot upload a picture to the device";
        return false;
    }
    // The transfer copies picture data only, so the time stamp set by GreyFrame does not carry
    // over.
    hw->pts = 0;
    return EncodeOne(enc.get(), hw.get(), why);
}

// Feeds the encoder from ordinary memory, so no device or frame pool is set up here.
bool TestSoftwareFed(const AVCodec* codec, std::string& why) {
    const AVPixelFormat format = SoftwareFormatOf(codec);
    if (format == AV_PIX_FMT_NONE) {
        why = "the encoder takes no picture format of ours";
        return false;
    }
    ContextPtr enc = TestEncoder(codec, format);
    const int ret = avcodec_open2(enc.get(), codec, nullptr);
    if (ret < 0) {
        why = "cannot open the encoder: " + AvErrorText(ret);
        return false;
    }
    FramePtr frame = GreyFrame(format);
    if (!frame) {
        why = "no memory for a test picture";
        return false;
    }
    return EncodeOne(enc.get(), frame.get(), why);
}

} // namespace

bool SystemHardwareProber::EncoderExists(const std::string& name) const {
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

std::vector<std::string> SystemHardwareProber::RenderNodes() const {
    std::vector<std::string> nodes;
    // A directory that cannot be opened gives an empty list, not an error.
    if (DIR* dir = opendir("/dev/dri")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // A prefix test: renderD128 passes, card0 does not.
            if (name.rfind("renderD", 0) == 0)
                nodes.push_back("/dev/dri/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting makes the order of trial repeatable.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

bool SystemHardwareProber::TestEncode(const HardwareCandidate& c, std::string& why) const {
    const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder.c_str());
    if (!codec) {
        why = "not in this FFmpeg build";
        return false;
    }
    // Only VAAPI is given the device path.
    return c.encoder == "h264_vaapi" ? TestVaapi(codec, c.device, why)
                                     : TestSoftwareFed(codec, why);
}

HardwareChoiceResult ChooseHardwareH264(const HardwareProber& prober) {
    std::vector<HardwareCandidate> candidates;
    std::string tried;
    // Joins the reasons with "; ", for example "h264_vaapi on /dev/dri/renderD128: cannot open the
    // device: ...; h264_nvenc: ...".
    auto add = [&](const std::string& text) { tried += (tried.empty() ? "" : "; ") + text; };
    if (prober.EncoderExists("h264_vaapi")) {
        const std::vector<std::string> nodes = prober.RenderNodes();
        for (const std::string& node : nodes)
            candidates.push_back({"h264_vaapi", node});
        if (nodes.empty())
            add("h264_vaapi: no render node in /dev/dri");
    }
    for (const char* name : {"h264_nvenc", "h264_qsv"})
        if (prober.EncoderExists(name))
            candidates.push_back({name, {}});

    HardwareChoiceResult result;
    for (const HardwareCandidate& c : candidates) {
        std::string why;
        if (prober.TestEncode(c, why)) {
            // The note stays empty, and the failures collected so far are dropped.
            result.chosen = c;
            return result;
        }
        add(c.encoder + (c.device.empty() ? "" : " on " + c.device) + ": " + why);
    }
    result.note = "No hardware H.264 encoder works on this machine (" +
                  (tried.empty() ? std::string("this FFmpeg build has none") : tried) +
                  "): the video is encoded with the software encoder libx264.";
    return result;
}

const HardwareChoiceResult& MachineHardwareH264() {
    static std::once_flag once;
    static HardwareChoiceResult result;
    // Callers arriving during the first run wait for it to finish; later ones get the stored
    // result.
    std::call_once(once, [] {
        // The drivers' own messages of a failed test belong to no conversion.
        const int level = av_log_get_level();
        // The log level is process-wide, so the earlier one is saved and put back after the tests.
        av_log_set_level(AV_LOG_QUIET);
        result = ChooseHardwareH264(SystemHardwareProber());
        av_log_set_level(level);
    });
    return result;
}

} // namespace mc::engine
