#pragma once
// SmartCutter: a cut that lands on the exact frames without converting the whole range. The
// video packets of the source are copied unchanged wherever they can stand on their own; only
// the frames from the start of the range up to the next key frame, and at the end the frames
// that the source's frame order makes depend on pictures past the end, are decoded and encoded
// again, with the source's codec (H.264 or H.265), profile, level, frame size, pixel format,
// sample aspect and colour properties. The sound of the range is decoded, cut on the exact
// sample and encoded again.
//
// The re-encoded pieces carry their parameter sets in-band. H.264 pieces use parameter-set ids
// that the source does not use, so the source's own sets (in the sample description or in-band)
// stay valid; the copied H.265 key frame after a head gets the source's parameter sets in front
// of its picture, so that it finds its own again. Every other copied packet is written byte for
// byte as read. H.264 copies start at IDR pictures only after a re-encoded piece (see
// SmartCutVideo.cpp): for an open-GOP H.264 source an MP4 or MOV output copies from the key
// frame before the start and hides the pictures before it behind an edit list; other
// containers get the range encoded again up to the source's next IDR picture.
//
// Range: the input's -ss (from the file's start time, as the ffmpeg program reads it) up to
// -t (input or output) or -to later; frames shown at or after the end are left out. The
// output's times begin at the first frame shown at or after the start, and so does its sound.
//
// Control as Transcoder: RequestStop, Pause and Resume from any thread while Run() works; a
// stopped run writes what it has (whole groups of pictures) and keeps it under a numbered name
// when a file exists; the output file rules are those of Transcoder (OutputFile).

#include "SourceFacts.h"
#include "TaskOptions.h"
#include "Transcoder.h" // TranscodeProgress

#include <functional>
#include <memory>
#include <string>

namespace mc::engine {

/// What a smart cut did, for tests and notes.
struct SmartCutReport {
    int copiedPackets = 0;    ///< video packets written as read from the source
    int encodedFrames = 0;    ///< video frames decoded and encoded again
    int pieces = 0;           ///< re-encoded pieces (0, 1 or 2)
    int64_t audioSamples = 0; ///< audio samples written (per channel)
};

class SmartCutter {
public:
    SmartCutter(const InputSpec& input, const OutputSpec& output);
    ~SmartCutter();
    SmartCutter(const SmartCutter&) = delete;
    SmartCutter& operator=(const SmartCutter&) = delete;

    /// Whether a smart cut can make this output from a source with these facts: the source has
    /// an H.264 or H.265 video stream, the output's container holds that codec, the output is
    /// not the input and may be written (CheckOutputTarget), and the options ask for nothing a
    /// copied picture cannot give (filters, frame size or rate, aspect, pixel format, -vn). A
    /// video encoder in the options is not used. Opens the input to look at its streams. False
    /// with `err`.
    static bool CheckOutput(const InputSpec& input, const SourceFacts& facts,
                            const OutputSpec& output, std::string& err);

    void SetProgressHandler(std::function<void(const TranscodeProgress&)> handler,
                            int intervalMs = 500);
    /// Called once the run holds still after Pause() (once per Pause()).
    void SetPauseHandler(std::function<void()> parked);
    void SetNoteHandler(std::function<void(int level, const std::string& text)> handler);

    /// Runs the cut on the calling thread. True when the output was written completely or the
    /// run was stopped (the output then holds what was done; none when nothing was written);
    /// false with ErrorText(). Call once.
    bool Run();
    const std::string& ErrorText() const;
    bool WasStopped() const;
    /// See Transcoder::OutputName / OutputNote.
    const std::string& OutputName() const;
    const std::string& OutputNote() const;
    const SmartCutReport& Report() const;

    void RequestStop();
    void Pause();
    void Resume();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mc::engine
