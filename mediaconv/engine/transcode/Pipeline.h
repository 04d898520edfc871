#pragma once
// The pipeline of one conversion task (Transcoder), shared by its stage files. Internal to the
// engine: include it only from the files of this folder.
//
//                 ┌────────────── demux thread ──────────────┐
//   source file ──┤ Input.cpp: av_read_frame, drops streams   │
//                 │ no output needs any more                  │
//                 └──────────────────┬────────────────────────┘
//                                    │ PacketQueue (at most 32 packets; the demuxer blocks
//                                    ▼ when it is full, until half of it is taken)
//   ┌──────────────────────────── task thread (Run) ─────────────────────────────────────┐
//   │ Decode.cpp   decoder per chosen input stream ─→ [video input hook, Hooks.cpp]      │
//   │ Filters.cpp  filter graph per output stream: buffer source → rotation → input trim │
//   │              → (-vol) → the user's graph → scale → format → output trim → sink     │
//   │              ─→ [video / audio output hook, Hooks.cpp]                              │
//   │ Encode.cpp   frame-rate sync (as -vsync auto) → encoder per output stream          │
//   │ Mux.cpp      mux queue (only until every encoder is open and the header is         │
//   │              written; limited by -max_muxing_queue_size) → muxer → OutputGuard      │
//   └────────────────────────────────────────────────────────────────────────────────────┘
//
// Threads. The task thread is the thread that calls Transcoder::Run(); it opens the input and
// the output, starts the demux thread, then takes one packet at a time from the queue and
// carries it through decoding, filtering, encoding and muxing before it takes the next; at the
// end of the input it drains the decoders, graphs and encoders and writes the trailer
// (Transcoder.cpp). Decoders and encoders run their own frame or slice threads (thread count
// "auto", as the ffmpeg program sets them), so the stages overlap.
//
// Ownership. Impl owns everything of a run. While the demux thread runs it is the only one that
// reads from the input AVFormatContext (`ic`) or changes it; the task thread only looks at the
// stream parameters found at the open, and hands it the streams to drop through
// `releasedStreams`. The task thread owns the decoders (InStream), the graphs and encoders
// (OutStream) and the output (OutputGuard, which closes and deletes an unfinished output). Packets
// in the queue belong to the queue; a popped packet belongs to the task thread.
//
// Pause and stop. Transcoder::Pause() sets `paused` and holds the queue (neither side waits on
// it then); the task thread parks at its pause point between two packets (waitWhilePaused, still
// reporting progress), the demux thread before its next read or when the queue is full
// (demuxPausePoint). Once both are parked (or the demux thread has ended) the pause handler is
// called, once per Pause() (parkedChanged). Transcoder::Resume() releases the queue and wakes
// both.
// Transcoder::RequestStop() sets `stopRequested` and wakes the parked workers: the demuxer
// stops reading (also a blocked open or read, through the interrupt callback), the task thread
// leaves its loop, the long loops of the graphs and the frame-rate sync stop early, and the run
// drains what it has and writes the trailer, so that the output is a valid, shorter file. No
// graph is set up after a stop; the watermark pictures a graph reads are read by the task
// itself, step by step with the stop asked between the steps (StillPicture.h), and a file that a
// filter would open must be a regular file (a FIFO's open would wait for ever where no stop
// reaches it).

#include "FFLogger.h"
#include "HookPicture.h"
#include "OpenedSource.h"
#include "OutputGuard.h"
#include "PacketQueue.h"
#include "Transcoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mc::engine {

// ---- helpers shared by the stages -------------------------------------------------------------

AVMediaType mediaType(StreamKind k);
/// "video", "audio" or "subtitle".
const char* kindWord(StreamKind k);
/// An option list as a dictionary; the caller frees it.
AVDictionary* toDict(const OptionList& list);

/// Input.cpp: opens `in` as the ffmpeg program opens one -i with its options (local files
/// only). `interrupt`, when given, can end a slow open; `stamp` gets the file's stamp from
/// before the open. 0, or an AVERROR with `err` set.
int openInputFile(const InputSpec& in, AVFormatContext** out, std::string& err,
                  const AVIOInterruptCB* interrupt = nullptr, FileStamp* stamp = nullptr);

/// Input.cpp: the input streams the ffmpeg program maps by default for an output (index per
/// StreamKind, -1 none): the video stream of the highest resolution, the audio stream with
/// most channels, the first subtitle stream whose kind (text or bitmap) the output's subtitle
/// encoder shares.
struct StreamChoice {
    int index[3] = {-1, -1, -1};
};
StreamChoice chooseStreams(const AVFormatContext* ic, const InputSpec& in,
                           const AVOutputFormat* ofmt, const OutputSpec& out);

/// Encode.cpp: the encoder for one output stream: the named one, else the container's default,
/// else (when this FFmpeg build lacks the default) the first available encoder the container
/// accepts, with `note` saying so. Null with `err` set when there is none.
const AVCodec* chooseEncoder(const AVOutputFormat* ofmt, const std::string& fileName,
                             StreamKind kind, const std::string& requested, std::string& note,
                             std::string& err);
/// Encode.cpp: codec options of one stream as the ffmpeg program filters them for a decoder
/// (`encoding` false) or an encoder; the keys taken are added to `used`. The caller frees the
/// dictionary.
AVDictionary* filterCodecOptions(const OptionList& list, const AVCodec* codec, StreamKind kind,
                                 bool encoding, std::set<std::string>* used);

/// Mux.cpp: the muxer's context for `out` (its format, or the one its name suggests).
int allocOutputContext(const OutputSpec& out, AVFormatContext** oc, std::string& err);

// ---- the streams ------------------------------------------------------------------------------

enum class VSync { Passthrough, Cfr, Vfr, Vscfr };

struct OutStream;

/// One input stream that an output stream takes (Decode.cpp).
struct InStream {
    AVStream* st = nullptr;
    AVCodecContext* dec = nullptr;
    StreamKind kind = StreamKind::Video;
    OutStream* out = nullptr;
    int64_t nextPts = AV_NOPTS_VALUE; // predicted pts of the next frame, stream time base
    int64_t filterInRescaleDeltaLast = AV_NOPTS_VALUE;
    int64_t prevPktPts = AV_NOPTS_VALUE;
    AVRational guessedRate{0, 1};
    int hookFrame = 0;
    bool hookStopped = false;
    std::unique_ptr<HookPicture> hookPicture; // of the video input hook, made on first use
    bool decoderFlushed = false;
};

/// One output stream: its filter graph (Filters.cpp), frame-rate sync and encoder (Encode.cpp)
/// and mux state (Mux.cpp).
struct OutStream {
    StreamKind kind = StreamKind::Video;
    InStream* src = nullptr;
    int index = 0;
    AVStream* st = nullptr;
    const AVCodec* codec = nullptr;
    AVCodecContext* enc = nullptr;
    AVDictionary* encOpts = nullptr;
    bool encReady = false;
    bool finished = false;       // no more frames are taken (recording time reached or sink EOF)
    bool sourceReleased = false; // the demuxer was told to drop the source stream's packets
    bool encFlushed = false;

    // filter graph
    AVFilterGraph* graph = nullptr;
    AVFilterContext* bufSrc = nullptr;
    AVFilterContext* bufSink = nullptr;
    bool graphEof = false;
    // The still pictures of the user's graph (watermarks), in the order of its plain movie
    // sources: read once by the task (StillPicture.h), fed to each new graph through a buffer
    // source of their own. `frame` is null for a file left to the movie source.
    struct Picture {
        std::string fileName;
        bool read = false;
        AVFrame* frame = nullptr;
        AVFilterContext* source = nullptr; // in the current graph
    };
    std::vector<Picture> pictures;
    // the parameters the graph was configured with
    int inW = 0, inH = 0, inFmt = -1, inRate = 0;
    AVRational inSar{0, 1};
    AVChannelLayout inLayout{};
    // after the first configuration the output keeps its size and format (as the ffmpeg program
    // does when the input changes mid-stream)
    int fixedW = 0, fixedH = 0, fixedFmt = -1;
    int adaptW = 0, adaptH = 0; // size adaptation the encoder needs

    // video sync
    VSync vsync = VSync::Cfr;
    AVRational frameRate{0, 1};
    int64_t syncOpts = 0;
    int64_t frameNumber = 0;
    AVFrame* lastFrame = nullptr;
    int64_t lastNb0[3] = {0, 0, 0};
    bool lastDropped = false;

    // muxing
    std::deque<AVPacket*> muxQueue;
    size_t muxQueueBytes = 0;
    int maxMuxingQueue = 128;
    int64_t lastMuxDts = AV_NOPTS_VALUE;
    int64_t endUs = 0; // end of the last packet written, microseconds
    float quality = 0;

    int hookFrame = 0;
    bool hookStopped = false;
    std::unique_ptr<HookPicture> hookPicture; // of the video output hook, made on first use
    bool audioHookStopped = false;

    ~OutStream() {
        avcodec_free_context(&enc);
        av_dict_free(&encOpts);
        avfilter_graph_free(&graph);
        av_frame_free(&lastFrame);
        for (Picture& p : pictures)
            av_frame_free(&p.frame);
        for (AVPacket* p : muxQueue)
            av_packet_free(&p);
        av_channel_layout_uninit(&inLayout);
    }
};

// ---- the task -----------------------------------------------------------------------------------

struct Transcoder::Impl {
    InputSpec in;
    OutputSpec out;
    TranscodeHooks hooks;
    std::function<void(const TranscodeProgress&)> onProgress;
    int progressIntervalMs = 500;
    std::function<void(int, const std::string&)> onNote;
    std::function<void()> onParked;

    // Names this task in the log lines of its threads and codecs (the source's file name).
    std::unique_ptr<LogJobTag> jobTag;
    std::string error;
    // The first reason why the source was not read to a clean end (read error, damaged data,
    // converted length short of the declared one); the output is still complete.
    std::string problem;
    bool stopped = false;

    // control (Transcoder.cpp)
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> demuxAbort{false}; // the task thread no longer takes packets
    std::mutex pauseMutex;
    std::condition_variable pauseCv;
    bool paused = false;
    bool taskParked = false;   // the task thread waits at its pause point
    bool demuxRunning = false; // the demux thread has started and not ended
    bool demuxParked = false;  // the demux thread waits at its pause point
    bool parkReported = false; // the pause handler was called for this Pause()

    // input (Input.cpp)
    std::unique_ptr<InterruptRelay> inputRelay; // of a handed-over input; outlives ic
    AVFormatContext* ic = nullptr;
    std::unique_ptr<OpenedSource> opened; // the input as opened before Run(), if handed over
    int64_t tsOffsetUs = 0;
    std::vector<InStream> ist;
    PacketQueue queue{32};
    std::thread demuxThread;
    // Input streams that no unfinished output needs any more: the task thread adds them, the
    // demux thread (sole user of the AVFormatContext while it reads) marks them discarded.
    std::mutex releaseMutex;
    std::vector<int> releasedStreams;
    std::atomic<bool> releasePending{false};
    // What the demuxer has read so far (written by the demux thread).
    std::atomic<int64_t> packetsRead{0}, bytesRead{0};

    // output (Encode.cpp, Mux.cpp)
    AVFormatContext* oc = nullptr; // owned by `output`
    OutputGuard output;
    std::vector<std::unique_ptr<OutStream>> ost;
    int64_t packetsWritten = 0; // packets of all streams handed to the muxer
    bool headerWritten = false;
    // Where the output was kept when that is not out.fileName, and why (closeOutput).
    std::string outputName, outputNote;

    AVFrame* decoded = nullptr;
    AVFrame* filtered = nullptr;
    AVPacket* encPkt = nullptr;

    int64_t totalDurationUs = 0;
    std::chrono::steady_clock::time_point startTime, lastProgress;
    std::chrono::steady_clock::duration pausedFor{};

    ~Impl();

    // Ends a slow open or a blocked read of the input once the task stops or no longer reads.
    static int interruptInput(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return self->stopRequested || self->demuxAbort;
    }
    /// Stop was asked for: the loops that can run long (frame repetition, filters that keep
    /// giving frames) end early and the task finishes its file.
    bool stopping() const { return stopRequested; }

    void note(int level, const std::string& text);
    bool fail(const std::string& text) {
        if (error.empty())
            error = text;
        return false;
    }
    void problemFound(const std::string& text) {
        if (problem.empty())
            problem = text;
    }

    // Transcoder.cpp: the run, pause points and progress
    bool run();
    bool finish();
    void waitWhilePaused();
    void demuxPausePoint();
    void parkedChanged(std::unique_lock<std::mutex>& lock);
    void reportProgress(bool force);

    // Input.cpp
    bool openInput();
    void demuxLoop();
    bool processPacket(AVPacket* pkt);
    void releaseFinishedSources();

    // Decode.cpp
    bool openDecoder(InStream& s);
    bool decodePacket(InStream& s, AVPacket* pkt); // null packet: drain the decoder
    bool flushDecoders();

    // Filters.cpp
    bool sendToFilter(OutStream& o, AVFrame* frame);
    bool configureGraph(OutStream& o, const AVFrame* frame);
    bool configureVideoGraph(OutStream& o);
    bool configureAudioGraph(OutStream& o);
    bool finishGraph(OutStream& o, AVFilterContext* last, int pad);
    bool insertUserGraph(AVFilterGraph* graph, const std::string& text, const char* what,
                         const std::string& linkFailure, AVFilterContext** last, int* pad,
                         OutStream* withPictures = nullptr);
    bool readPictures(OutStream& o, std::string& text);
    bool fitPictures(OutStream& o, bool& shrunk);
    bool feedPictures(OutStream& o);
    bool reapFilters(OutStream& o, bool flush);
    bool pollGraphEnd(OutStream& o);
    bool flushFilters();

    // Encode.cpp
    bool addOutputStreams(const AVOutputFormat* ofmt);
    bool initEncoder(OutStream& o);
    bool checkRecordingTime(OutStream& o);
    bool doVideoOut(OutStream& o, AVFrame* frame, double floatPts);
    bool doAudioOut(OutStream& o, AVFrame* frame);
    bool encodeFrame(OutStream& o, AVFrame* frame);
    bool encodeSubtitle(OutStream& o, AVSubtitle& sub, const AVPacket* pkt);
    bool flushEncoders();

    // Mux.cpp
    bool openOutput();
    bool maybeWriteHeader();
    bool writePacket(OutStream& o, AVPacket* pkt);
    bool muxPacket(OutStream& o, AVPacket* pkt);
    bool allFinished() const;
    bool writeTrailer();
    bool closeOutput();
    std::string nothingWrittenReason() const;
    int64_t convertedUs() const;
    void checkConvertedLength();

    // Hooks.cpp
    bool runVideoHook(const TranscodeHooks::VideoHook& hook, AVFrame* frame, AVRational tb,
                      std::unique_ptr<HookPicture>& picture, int& counter, bool& stoppedFlag);
    bool runAudioHook(OutStream& o, AVFrame* frame);
};

} // namespace mc::engine
