#pragma once
// Test media: clips made by the ffmpeg program, and ffprobe / framemd5 read-outs of converted
// files. makeClip(), runFfmpeg(), probe() and probedDuration() run the programs without a shell;
// the forms that take one command text pass paths to the shell quoted with quoted().

#include "TestFolder.h"

#include <string>
#include <vector>

namespace mc::test {

/// `s` in single quotes for the shell, any single quote in it escaped.
std::string quoted(const std::string& s);

/// Output of a shell command (stdout); `status` gets its exit status.
std::string capture(const std::string& cmd, int* status = nullptr);

/// Runs the ffmpeg program with `args` (already quoted as the shell needs), its messages
/// discarded; true on success.
bool ffmpeg(const std::string& args);

/// Runs the ffmpeg program (quiet, no questions, replacing outputs) with `args` as they are, in
/// `folder` (empty: the test's own), without a shell. True when it succeeded; `errors` (when
/// given) receives its messages.
bool runFfmpeg(const std::vector<std::string>& args, std::string* errors = nullptr,
               const std::string& folder = {});

/// A test clip of `seconds` at `w` x `h` and `rate` frames a second: the moving lavfi picture
/// `picture` (testsrc2 has a frame counter; testsrc is the older pattern with colour bars) and,
/// with `audio`, a 440 Hz sine tone sampled at `sampleRate`, written with the output options
/// `codecs` (which may name more than codecs: bit rates, "-ac 2", "-movflags +faststart").
bool makeClip(const std::string& path, int w, int h, const std::string& rate, double seconds,
              bool audio = true,
              const std::vector<std::string>& codecs = {"-c:v", "libx264", "-preset", "ultrafast",
                                                        "-g", "12", "-c:a", "aac"},
              const std::string& picture = "testsrc2", int sampleRate = 44100);

/// Stream and format facts of a file as ffprobe reports them.
struct Probe {
    bool ok = false;
    std::string format;
    double duration = -1;
    struct Stream {
        std::string type, codec;
        int width = 0, height = 0, sampleRate = 0, channels = 0;
        std::string frameRate, dar;
    };
    std::vector<Stream> streams;
    const Stream* first(const std::string& type) const {
        for (const auto& s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

/// What ffprobe reports of the file at `path`; ok is false when it cannot read it.
Probe probe(const std::string& path);

/// Duration of a file from its last packet (the container's duration field is missing in some
/// formats); -1 when unreadable.
double probedDuration(const std::string& path);

/// The damaged sources a user meets: `truncated` holds the first half of `clean` (a download
/// that stopped), `corrupt` is `clean` with 20 kB of garbage over its middle. `clean` is an MP4
/// with its index at the front, so both still open.
bool makeDamagedClips(const std::string& clean, const std::string& truncated,
                      const std::string& corrupt, double seconds = 4.0);

/// MD5 of every decoded video frame, in order (ffmpeg's framemd5 muxer).
std::vector<std::string> frameHashes(const std::string& path);

/// Copies the first `bytes` bytes of `from` into `to`; true when something was copied.
bool copyPrefix(const std::string& from, const std::string& to, long long bytes);

/// Writes a presentation-graphics (PGS, Blu-ray) subtitle file of two 8x2 white pictures at
/// 100,200 of a 320x240 canvas, shown 0.2-1.5 s and 1.6-2.8 s. The ffmpeg program cannot make
/// picture subtitles from text ones. False when the file cannot be written.
bool writePgs(const std::string& path);

/// Marks the one video track of the MP4 file at `path` as to be shown turned by 90 degrees (its
/// track header's matrix, which the demuxer reports as a rotation of -90). The ffmpeg program of
/// Debian 12 has no option that writes it. False when the file has no track matrix to replace.
bool markMp4Rotated(const std::string& path);

} // namespace mc::test
