#pragma once
// Transcoder: runs one conversion task (one input file, one output file) to its end, applying the
// parsed option records the way the ffmpeg program applies the same options.
//
// Pipeline of one task: a demux thread feeds a bounded packet queue; the calling thread decodes,
// filters, encodes and muxes, or hands the packets of a stream whose encoder is "copy" to the
// muxer as they are (transcode/Pipeline.h draws it with its threads, queues and owners; one
// class of that folder per stage).
//
// Control: RequestStop, Pause and Resume may be called from any thread while Run() works. A
// paused task blocks at its next pause point (between two packets); a stopped task stops
// reading, drains its encoders and writes the trailer, so its output is a valid file holding what
// was converted so far.
//
// Output file: written under a temporary name beside the target (OutputFile) and given its name
// when the run succeeded or was stopped, replacing an existing file only as OutputSpec allows
// (never for a stopped run); a failed run, or one that wrote no frame at all, removes its
// temporary file and leaves an existing target untouched.

#include "FFDecoder.h" // TBitmap32
#include "SourceFacts.h"
#include "TaskOptions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mc::engine {

class OpenedSource;

/// What a running task reports, about every progress interval.
struct TranscodeProgress {
    int frameNumber = 0;         ///< video frames encoded so far
    double fps = 0;              ///< frames encoded per second of wall time
    float quality = 0;           ///< quantizer of the last video packet (0 unknown)
    float bitRate = 0;           ///< kbit/s of the output so far
    int64_t currentSize = 0;     ///< bytes written so far
    int64_t currentDuration = 0; ///< microseconds of output written so far
    int64_t totalDuration = 0;   ///< microseconds expected in all; 0 unknown
    int64_t packetsRead = 0;     ///< packets the demuxer has read from the input so far
    int64_t bytesRead = 0;       ///< bytes read from the input file so far (probing included)
};

/// Frame hooks of one task. Each is optional; they run on the task thread. A hook that throws
/// ends the task with the exception's text as its error.
struct TranscodeHooks {
    /// Video frames as 32-bit BGRA pictures. `frameNumber` counts from 1 per hook; `pts` is the
    /// frame's time in microseconds. Set `update` to have the changed picture replace the frame,
    /// `stop` to end the calls of this hook for the task.
    using VideoHook =
        std::function<void(TBitmap32& bmp, int frameNumber, int64_t pts, bool& update, bool& stop)>;
    VideoHook videoInput;  ///< every decoded frame, before filtering
    VideoHook videoOutput; ///< every filtered frame, before encoding
    /// Every audio frame before encoding: planes (8 pointers, the frame's own buffers, which the
    /// hook may change in place), size in bytes, sample rate, channels and AVSampleFormat.
    std::function<void(int64_t pts, uint8_t** data, int sizeBytes, int sampleRate, int channels,
                       int sampleFormat, bool& stop)>
        audioOutput;
};

class Transcoder {
public:
    /// Takes copies of the parsed input and output records. Nothing is opened yet.
    Transcoder(const InputSpec& input, const OutputSpec& output);
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    /// Opens `input` for reading as Run() would (forced format, demuxer options) and reports its
    /// facts (ProbeSourceFacts, with the stream kinds `input` leaves out counted as absent). False
    /// with `err` set when the file cannot be opened or holds no streams.
    static bool ProbeInput(const InputSpec& input, SourceFacts& facts, std::string& err);
    /// As above, and keeps the open file in `source` for SetOpenedInput(), so that the run does
    /// not open the file again. When `source` holds a file opened before (by the decoder, say)
    /// that still fits `input` (OpenedSource::Fits), that one is probed and kept instead.
    static bool ProbeInput(const InputSpec& input, SourceFacts& facts, std::string& err,
                           std::unique_ptr<OpenedSource>& source);

    /// Checks what can be checked of an output without running: it is not the input (by device
    /// and inode), its name is new or a regular file (see CheckOutputTarget), the muxer exists,
    /// and every output stream the task will have finds its encoder (explicit names exist and
    /// have the right media type; where the container's default encoder is missing, an
    /// available one the container accepts), and its video filter graph passes CheckFilterGraph.
    /// A stream to be copied (encoder "copy") must have no option that needs its decoded frames
    /// (-vf, -s, -r, -b:v, -af, -ar, ... on that stream; the error names the option and the
    /// stream), and the container must hold the source's codec (avformat_query_codec; the
    /// error names both). `facts` are those of the task's input. False with `err` set otherwise.
    static bool CheckOutput(const InputSpec& input, const SourceFacts& facts,
                            const OutputSpec& output, std::string& err);

    /// Gives Run() the input opened before (see ProbeInput). Run() reads from it when it still
    /// fits the input and the file has not changed since it was opened (device, inode, size,
    /// modification time); otherwise it opens the file again. Call before Run().
    void SetOpenedInput(std::unique_ptr<OpenedSource> source);

    void SetHooks(TranscodeHooks hooks);
    /// Called on the task thread about every `intervalMs` while Run() works, and once at the end.
    void SetProgressHandler(std::function<void(const TranscodeProgress&)> handler,
                            int intervalMs = 500);
    /// Called once every worker of the running task holds still after Pause(): the task thread
    /// at its pause point and the demux thread stopped reading (or ended). Called on the worker
    /// thread that parked last, once per Pause(); not when Resume() or RequestStop() comes
    /// first. A task paused before Run() parks once its input and output are open.
    void SetPauseHandler(std::function<void()> parked);
    /// Receiver of this task's own notes (adaptations, warnings); level as FFLogger levels.
    /// Unset: the notes go to the FFmpeg log.
    void SetNoteHandler(std::function<void(int level, const std::string& text)> handler);

    /// Runs the whole conversion on the calling thread. Returns true when the output was
    /// written completely or the task was stopped by RequestStop (the output is then valid but
    /// shorter; when no frame had been written yet, no output file is made); false with
    /// ErrorText() on failure, also when no frame of any stream was written. Call once.
    bool Run();
    const std::string& ErrorText() const;
    /// True when Run() ended because of RequestStop.
    bool WasStopped() const;
    /// After a successful Run(): empty when the source was read to a clean end; otherwise the
    /// first reason it was not (a read error other than the end of the file, data the decoders
    /// reported as damaged, or a converted length more than 1 s and more than 2 % short of the
    /// length the source declares). The output is complete as far as the source could be read.
    const std::string& ProblemText() const;
    /// After Run(): the length the output was to have, in microseconds (the cut length, else
    /// the rest of the source after the seek point, limited by the output's own -ss/-t); 0
    /// when the source declares none.
    int64_t ExpectedDurationUs() const;

    /// After Run(): the name the output was kept under when that is not the output's own file
    /// name (a numbered name beside a file that exists, see OutputSpec::overwrite), with the
    /// note that says why; both empty otherwise.
    const std::string& OutputName() const;
    const std::string& OutputNote() const;
    /// Thread-safe controls.
    void RequestStop();
    void Pause();
    void Resume();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mc::engine
