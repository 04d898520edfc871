#pragma once
// AudioCutter: the sound of a cut range, cut on the exact sample. Decodes the packets of one
// audio stream, keeps the samples whose times lie in the range (gaps in the source filled with
// silence, overlaps dropped), converts them to the target's sample rate, channels and sample
// format, and encodes them again, the first sample at time 0.

#include "AudioPlan.h"

#include <cstdint>
#include <functional>
#include <string>

struct AVCodecContext;
struct AVPacket;
struct AVStream;
struct AVAudioFifo;
struct SwrContext;
struct AVFrame;

namespace mc::engine {
struct LogJobTag;
}

namespace mc::engine::smartcut {

class AudioCutter {
public:
    using Sink = std::function<bool(AVPacket*)>;

    AudioCutter() = default;
    ~AudioCutter();
    AudioCutter(const AudioCutter&) = delete;
    AudioCutter& operator=(const AudioCutter&) = delete;

    /// Sets up decoding of `source` and the encoder of `target` (see PlanAudio), with global
    /// headers when `globalHeader`; the codecs log under `logTag` (may be null). The range is
    /// [fromUs, toUs) on the file's time line (toUs INT64_MAX: to the end). False with `err`.
    bool Open(const AVStream* source, const AudioTarget& target, bool globalHeader,
              const LogJobTag* logTag, int64_t fromUs, int64_t toUs, std::string& err);
    /// The encoder, for the output stream's parameters; null before Open().
    const AVCodecContext* Encoder() const { return m_enc; }

    /// Decodes one packet of the source stream; encoded packets (time base 1/sample rate) go to
    /// `sink`. False with `err` (also when the sink returns false).
    bool Feed(const AVPacket* packet, const Sink& sink, std::string& err);
    /// Flushes the decoder and the encoder. False with `err`.
    bool Finish(const Sink& sink, std::string& err);
    /// True once every sample up to the end of the range has been taken.
    bool Done() const { return m_endSample != INT64_MAX && m_next >= m_endSample; }
    /// Samples (per channel, at the target's rate) handed to the encoder so far.
    int64_t Samples() const { return m_encoded; }

private:
    bool openEncoder(const AudioTarget& target, bool globalHeader, std::string& err);
    bool takeFrames(const Sink& sink, std::string& err);
    bool addSamples(AVFrame* frame, std::string& err);
    /// Queues `count` samples of the decoder's format for the encoder, converted when needed
    /// (`data` null: the converter's last samples).
    bool push(const uint8_t* const* data, int count, std::string& err);
    bool pushSilence(int count, std::string& err);
    bool encodeAvailable(bool flush, const Sink& sink, std::string& err);

    AVCodecContext* m_dec = nullptr;
    AVCodecContext* m_enc = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_out = nullptr;
    const AVStream* m_source = nullptr;
    // positions on the source's sample clock
    int64_t m_startSample = 0;       // the range's start
    int64_t m_endSample = INT64_MAX; // samples in the range (from its start)
    int64_t m_next = 0;              // position of the next sample to take
    int64_t m_encoded = 0;           // samples handed to the encoder (at its rate)
    bool m_converterChecked = false; // set at the first decoded frame
    int m_inFormat = -1;             // the decoded frames' sample format and channels
    int m_inChannels = 0;
    int m_frameSize = 1024;
};

} // namespace mc::engine::smartcut
