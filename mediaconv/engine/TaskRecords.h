#pragma once
// The records that describe one encoder task: its input file with the input option text, and its
// output file with the output option text and the frame-hook flags. Plain values with no FFmpeg
// types, so the argument builder can fill them and the encoder keeps its own copies.

#include <string>

namespace mc::engine {

/// One task's input: the source path and its FFmpeg input options (each piece begins with a
/// blank, e.g. " -ss 12.5 -vn"; empty when none).
struct TInputOptions {
    std::string FileName; ///< source path (UTF-8)
    std::string Options;  ///< input option text (UTF-8)
    std::string Presets;  ///< unused by the builder, stays empty
    int Tag = 0;
    int Data = 0;
};

/// One task's output: the output path, its FFmpeg output options and which frame hooks the
/// encoder calls.
struct TOutputOptions {
    std::string FileName; ///< output path (UTF-8)
    std::string Options;  ///< output option text (UTF-8), begins with a blank
    std::string Presets;  ///< unused by the builder, stays empty
    bool AudioInputHook = false;
    bool AudioOutputHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    int VideoHookBitsPixel = 32;
    bool FrameInputHook = false;
    bool FrameOutputHook = false;
    /// What the end of the run does when a file exists at FileName by then: a finished run
    /// replaces it when Overwrite is set; otherwise the output takes the next free numbered name
    /// ("_(new_N)") when NumberWhenTaken is set, or the run fails with its data kept. A stopped
    /// run never replaces a file: its output goes to the next free numbered name.
    bool Overwrite = true;
    bool NumberWhenTaken = false;
    /// Encode the video in two passes: the first only measures (into a statistics file the
    /// engine makes, privately, and removes however the task ends), the second writes the
    /// output with what the first learnt. For the encoders that read their statistics through
    /// their options (libx264, libx265); others are encoded once.
    bool TwoPass = false;
    /// Notes about how the options were chosen (a hardware encoder that was not found, tracks
    /// left out ...): the engine writes them to the log when the task starts and reports them
    /// with the end of a converted task.
    std::string Note;
    /// Loudness normalisation: the integrated loudness (LUFS, below 0) the audio is brought to,
    /// measured in a first pass over the source's audio; 0 for none.
    double LoudnessTarget = 0;
    /// A picture subtitle track (its place among the source's subtitle streams) drawn onto the
    /// video; -1 none. Text tracks are drawn by the subtitles filter of the option text.
    int BurnSubtitleTrack = -1;
    /// Cut without converting the pictures: the range is the task's input options "-ss" (start,
    /// from the file's start time) and the output options' "-t" (length), as the builder writes
    /// them for a cut. The output holds exactly the frames from the start up to the one before
    /// the end; the source's video packets are copied where they can stand alone and only the
    /// frames next to the ends of the range are encoded again (SmartCutter). The source's video
    /// must be H.264 or H.265 and the options may ask for nothing that changes the pictures (no
    /// filters, size, rate, aspect or pixel format; a video encoder named is not used, the
    /// re-encoded frames take the source's codec); SetOutput refuses the task otherwise.
    bool SmartCut = false;
    int Tag = 0;
    int Data = 0;
};

} // namespace mc::engine
