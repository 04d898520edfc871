/*
 * Makes, damages and inspects media files for tests, mostly by running the ffmpeg and ffprobe
 * programs. Commands go one of two ways: as a line for the shell, where the caller has to quote
 * paths, or as an argument list through runProgram(), where nothing needs quoting. What the
 * programs print is parsed line by line into stream data, durations or frame hashes. Files that
 * the programs are not used for are written byte by byte or patched in memory. No state is kept
 * between calls, and failures come back as false, -1 or an empty result.
 */
#include "TestMedia.h"

#include "RunProgram.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace mc::test {

// Inside single quotes the shell treats only the quote itself as special. Each one is written as a
// closing quote, an escaped quote and a new opening quote, so it's becomes 'it'\''s'. An empty
// text still gives '', which remains an argument.
std::string quoted(const std::string& s) {
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// Runs `cmd` through the shell and returns only its standard output. `status`, when given,
// receives the exit code, or -1 when the command could not be started or a signal ended it.
std::string capture(const std::string& cmd, int* status) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
        out.append(buf.data(), n);
    // Has to follow the read loop: pclose waits for the command to end, and a command with more
    // output than the pipe holds ends only once that output has been read.
    const int rc = pclose(f);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// `args` is pasted into a shell line as it is, so paths with spaces or quotes must go through
// quoted() first. All messages are discarded; runFfmpeg() is the one that can return them.
bool ffmpeg(const std::string& args) {
    return std::system(
               ("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " >/dev/null 2>&1")
                   .c_str()) == 0;
}

bool runFfmpeg(const std::vector<std::string>& args, std::string* errors,
               const std::string& folder) {
    // -nostdin stops ffmpeg from reading the test's input, and -y lets it replace an existing
    // file, as there is nobody to answer its question.
    std::vector<std::string> all = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const ProgramResult r = runProgram("ffmpeg", all, folder);
    if (errors)
        *errors = r.err;
    return r.status == 0;
}

bool makeClip(const std::string& path, int w, int h, const std::string& rate, double seconds,
              bool audio, const std::vector<std::string>& codecs, const std::string& picture,
              int sampleRate) {
    std::ostringstream video, audioSource, length;
    // `picture` is the bare name of an ffmpeg test source, since its options are attached here
    // with "=": size 320x240 at rate 25 gives "=size=320x240:rate=25".
    video << picture << "=size=" << w << "x" << h << ":rate=" << rate;
    audioSource << "sine=frequency=440:sample_rate=" << sampleRate;
    length << seconds;
    std::vector<std::string> args = {"-f", "lavfi", "-i", video.str()};
    if (audio)
        args.insert(args.end(), {"-f", "lavfi", "-i", audioSource.str()});
    // The generated sources have no end of their own, so -t sets the length. It must come after
    // the last -i: in front of an input it would limit that input instead of the output file.
    args.insert(args.end(), {"-t", length.str()});
    args.insert(args.end(), codecs.begin(), codecs.end());
    args.push_back(path);
    return runFfmpeg(args);
}

// `ok` turns true only at the very end, so a caller can tell a file that ffprobe rejected from one
// that merely lacks some fields.
Probe probe(const std::string& path) {
    Probe p;
    const ProgramResult r =
        runProgram("ffprobe", {"-v", "error", "-show_entries",
                               "format=format_name,duration:stream=codec_type,codec_name,width,"
                               "height,sample_rate,channels,avg_frame_rate,display_aspect_ratio",
                               "-of", "flat", path});
    const std::string& out = r.out;
    if (r.status != 0 || out.empty())
        return p;
    std::istringstream in(out);
    std::string line;
    std::map<int, Probe::Stream> streams;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), val = line.substr(eq + 1);
        // The flat format puts text values in quotes but not numbers, so the quotes are removed
        // only where present.
        if (val.size() >= 2 && val.front() == '"')
            val = val.substr(1, val.size() - 2);
        if (key == "format.format_name")
            p.format = val;
        else if (key == "format.duration")
            p.duration = val == "N/A" ? -1 : atof(val.c_str());
        else if (key.rfind("streams.stream.", 0) == 0) {
            // "streams.stream." is 15 characters long. For "streams.stream.0.width" the rest is
            // "0.width": atoi stops at the dot and gives stream 0, and the field is what follows
            // the dot. The map gathers a stream's lines under its index and later hands the
            // streams over in index order.
            const std::string rest = key.substr(15);
            const int idx = atoi(rest.c_str());
            const std::string field = rest.substr(rest.find('.') + 1);
            auto& s = streams[idx];
            if (field == "codec_type")
                s.type = val;
            else if (field == "codec_name")
                s.codec = val;
            else if (field == "width")
                s.width = atoi(val.c_str());
            else if (field == "height")
                s.height = atoi(val.c_str());
            else if (field == "sample_rate")
                s.sampleRate = atoi(val.c_str());
            else if (field == "channels")
                s.channels = atoi(val.c_str());
            else if (field == "avg_frame_rate")
                s.frameRate = val;
            else if (field == "display_aspect_ratio")
                s.dar = val;
        }
    }
    for (auto& [i, s] : streams)
        p.streams.push_back(s);
    p.ok = true;
    return p;
}

// Uses the duration the container states, and when there is none, the latest end of any packet.
// The result is -1 when the file cannot be probed or no packet is listed.
double probedDuration(const std::string& path) {
    Probe p = probe(path);
    if (!p.ok)
        return -1;
    if (p.duration > 0)
        return p.duration;
    const ProgramResult packets =
        runProgram("ffprobe", {"-v", "error", "-show_entries", "packet=pts_time,duration_time",
                               "-of", "csv=p=0", path});
    double end = -1;
    std::istringstream in(packets.out);
    std::string line;
    while (std::getline(in, line)) {
        // A line holds the packet's time and duration: "1.960000,0.040000" gives 1.96, as atof
        // stops at the comma, plus 0.04, so 2.0. The maximum is kept because packets of several
        // streams, or reordered frames, need not end in rising order.
        double t = atof(line.c_str());
        const auto c = line.find(',');
        if (c != std::string::npos)
            t += atof(line.c_str() + c + 1);
        end = std::max(end, t);
    }
    return end;
}

bool makeDamagedClips(const std::string& clean, const std::string& truncated,
                      const std::string& corrupt, double seconds) {
    // +faststart puts the index at the front of the file, so the half that is kept still describes
    // the streams. -g 12 places a key frame at least every 12 frames, about half a second at 25
    // per second, where decoding can pick up again after the damage.
    if (!makeClip(clean, 320, 240, "25", seconds, true,
                  {"-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-c:a", "aac",
                   "-movflags", "+faststart"}))
        return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(clean, ec);
    if (ec)
        return false;
    std::string bytes(size, '\0');
    FILE* in = fopen(clean.c_str(), "rb");
    if (!in)
        return false;
    const size_t got = fread(bytes.data(), 1, bytes.size(), in);
    fclose(in);
    if (got != bytes.size())
        return false;
    auto write = [](const std::string& path, const char* data, size_t n) {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = fwrite(data, 1, n, f) == n;
        // The file is closed before `ok` is looked at, so a failed write does not leak it, and an
        // error that shows up only when the buffer is flushed counts too.
        return fclose(f) == 0 && ok;
    };
    if (!write(truncated, bytes.data(), bytes.size() / 2))
        return false;
    // Overwrites up to 20000 bytes from the middle on and stops at the end of a shorter file; the
    // length stays the same. The pattern is fixed (0xCD, then 0xCA, and so on), so each run
    // damages a given file in the same way.
    for (size_t i = 0; i < 20000 && bytes.size() / 2 + i < bytes.size(); ++i)
        bytes[bytes.size() / 2 + i] = char(0xCD ^ (i * 7));
    return write(corrupt, bytes.data(), bytes.size());
}

std::vector<std::string> frameHashes(const std::string& path) {
    const std::string out = capture("ffmpeg -nostdin -v error -i " + quoted(path) +
                                    " -map 0:v:0 -f framemd5 - 2>/dev/null");
    std::vector<std::string> hashes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // framemd5 starts with header lines marked "#"; every other line is one frame, with its
        // hash after the last comma.
        if (line.empty() || line[0] == '#')
            continue;
        const auto c = line.rfind(',');
        if (c != std::string::npos)
            hashes.push_back(line.substr(c + 1));
    }
    return hashes;
}

// Copies at most `bytes` bytes. A shorter source is copied whole and still counts as success,
// because gcount() gives what was really read; an empty or unreadable one gives false.
bool copyPrefix(const std::string& from, const std::string& to, long long bytes) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string buf(static_cast<size_t>(bytes), '\0');
    in.read(buf.data(), bytes);
    out.write(buf.data(), in.gcount());
    return in.gcount() > 0 && bool(out);
}

bool markMp4Rotated(const std::string& path) {
    std::string bytes = readFile(path);
    // The identity matrix of the movie header and then of the track header; the track's is the
    // last one.
    static const unsigned char identity[36] = {0, 1, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,
                                               0, 0, 0, 0, 0, 1, 0, 0, 0,    0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
    static const unsigned char turned[36] = {0,    0,    0, 0, 0, 1, 0, 0, 0,    0, 0, 0,
                                             0xff, 0xff, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,
                                             0,    0,    0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
    // The length 36 is passed explicitly because the matrix begins with a zero byte, at which a
    // plain C string would end. If the first and last match are the same, there is no separate
    // track matrix to change and the file is left untouched. The replacement has the same length,
    // so no size or offset inside the file shifts.
    const size_t at = bytes.rfind(std::string(reinterpret_cast<const char*>(identity), 36));
    if (at == std::string::npos ||
        at == bytes.find(std::string(reinterpret_cast<const char*>(identity), 36)))
        return false;
    bytes.replace(at, 36, std::string(reinterpret_cast<const char*>(turned), 36));
    return writeFile(path, bytes);
}

// A presentation-graphics (PGS) subtitle file of two small pictures, 0.2-1.5 s and 1.6-2.8 s:
// the picture subtitles of Blu-ray discs. The ffmpeg program cannot make picture subtitles
// from text ones, so the segments are written here.
bool writePgs(const std::string& path) {
    std::string out;
    // Writes the lowest `bytes` bytes of `v`, highest first, as the format wants its numbers:
    // be(18000, 4) gives 00 00 46 50.
    auto be = [&](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    auto segment = [&](uint32_t pts, int type, const std::string& data) {
        out += "PG";
        be(pts, 4);
        be(0, 4);
        be(uint32_t(type), 1);
        be(uint32_t(data.size()), 2);
        out += data;
    };
    auto bytes = [](std::initializer_list<int> v) {
        std::string s;
        for (int b : v)
            s += char(b);
        return s;
    };
    // Times are in ticks of a 90 kHz clock, so 200 ms becomes 18000. A set that clears the screen
    // names no object and leaves out the colour and picture segments.
    auto displaySet = [&](uint32_t ms, bool show) {
        const uint32_t pts = ms * 90;
        // composition: 320x240, one object at 100,200 (or none to clear)
        segment(pts, 0x16,
                show ? bytes({1, 64, 0, 240, 0x10, 0, 1, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 100, 0, 200})
                     : bytes({1, 64, 0, 240, 0x10, 0, 2, 0, 0, 0, 0}));
        segment(pts, 0x17, bytes({1, 0, 0, 100, 0, 200, 0, 8, 0, 2}));
        if (show) {
            segment(pts, 0x14, bytes({0, 0, 1, 235, 128, 128, 255}));
            // an 8x2 picture of colour 1: a run of 8 and the end of each line
            const std::string rle = bytes({0, 0x88, 1, 0, 0, 0, 0x88, 1, 0, 0});
            const std::string body = bytes({0, 8, 0, 2}) + rle;
            // The length covers the four size bytes and the run data, 4 + 10 = 14. It is written
            // into a single byte here, so a larger picture of more than 255 bytes would need the
            // bytes before it as well.
            segment(pts, 0x15, bytes({0, 0, 0, 0xC0, 0, 0, int(body.size())}) + body);
        }
        segment(pts, 0x80, "");
    };
    // A picture carries no end time; it stays until a later set clears it, which is why the calls
    // come in pairs of show and clear, in rising time.
    displaySet(200, true);
    displaySet(1500, false);
    displaySet(1600, true);
    displaySet(2800, false);
    return writeFile(path, out);
}

} // namespace mc::test
