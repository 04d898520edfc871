// The codec choices end to end: the builder's options for each appended codec in each format
// that holds it, converted by the encoder component and read back with ffprobe; the hardware
// choice (a fake machine, and this machine, which has no working hardware encoder); the rate
// modes' sizes and the two-pass statistics.

#include "ArgumentBuilder.h"
#include "CodecRules.h"
#include "ConvertTask.h"
#include "FFEncoder.h"
#include "HardwareEncoders.h"
#include "RealBuildEnvironment.h"
#include "TestFolder.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <map>
#include <set>

using namespace mc;
using mc::test::TempFolder;

namespace {

// A fake machine: which encoders the build has, which render nodes exist, which test encodes
// work; it records what was tried.
struct FakeProber : engine::HardwareProber {
    std::set<std::string> encoders;
    std::vector<std::string> nodes;
    // An entry must be spelled exactly as TestEncode builds its id, or the fake encode fails.
    std::set<std::string> working; // "encoder" or "encoder@node"
    // Mutable because TestEncode is const in the interface. Order and repeats are kept, so a test
    // can compare the whole sequence of attempts.
    mutable std::vector<std::string> tried;

    bool EncoderExists(const std::string& name) const override { return encoders.count(name); }
    std::vector<std::string> RenderNodes() const override { return nodes; }
    bool TestEncode(const engine::HardwareCandidate& c, std::string& why) const override {
        // A candidate without a device is recorded by its encoder name alone, such as
        // "h264_nvenc"; one with a node becomes "h264_vaapi@/dev/dri/renderD128".
        const std::string id = c.device.empty() ? c.encoder : c.encoder + "@" + c.device;
        tried.push_back(id);
        why = "test encode failed";
        return working.count(id) > 0;
    }
};

// Facts of a source as the builder gets them from the decoder.
SourceFileFacts FactsOf(const std::string& path) {
    SourceFileFacts f;
    f.FileName = path;
    const test::Probe p = test::probe(path);
    if (const auto* v = p.first("video")) {
        f.Width = v->width;
        f.Height = v->height;
        // A fixed figure, not one read from the file. Without a video stream, the size and this
        // rate keep their defaults.
        f.VideoBitRate = 200000;
    }
    f.HasAudio = p.first("audio") != nullptr;
    // Seconds become whole microseconds: 0.6 s gives 600000.
    f.Duration = static_cast<int64_t>(p.duration * 1e6);
    return f;
}

// The codec tag of the first video stream of a file.
uint32_t VideoTagOf(const std::string& path) {
    // Must start as null so that avformat_open_input allocates the context. On failure that call
    // frees it, so the early return has nothing to close.
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    uint32_t tag = 0;
    if (avformat_find_stream_info(fc, nullptr) >= 0)
        for (unsigned i = 0; i < fc->nb_streams; ++i)
            if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                tag = fc->streams[i]->codecpar->codec_tag;
                break;
            }
    // Closing frees the streams too, which is why the tag was copied out first. A file without a
    // video stream gives 0, like one that does not open.
    avformat_close_input(&fc);
    return tag;
}

// Shares one temporary folder and one source clip among all tests of the suite, since encoding
// them anew each time would be slow. Outputs land in that same folder, so tests delete what
// Convert returns once they have checked it. The environment is a plain member and is therefore
// new for each test.
class CodecChoiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        clip = folder->file("clip.mp4");
        // 0.6 s at 25 frames a second is 15 frames, which keeps the many encodes below short.
        ASSERT_TRUE(test::makeClip(clip, 128, 96, "25", 0.6));
    }
    static void TearDownTestSuite() { delete folder; }

    // Builds the job of `s` for `source` with the machine's environment and converts it; the
    // output's path, or empty with the failure added.
    std::string Convert(ConversionSettings s, const std::string& source,
                        engine::TTerminateInfo* end = nullptr) {
        // The settings came in by value, so this output folder does not reach the caller's copy.
        s.edtOutPath = folder->path().string() + "/";
        const SourceFileFacts facts = FactsOf(source);
        const engine::TOutputOptions out = OutputOptions(s, facts, nullptr, env, {});
        const engine::TInputOptions in = InputOptions(s, facts);
        // The end state is handed over before the check below, so a caller can look at a failed
        // run as well.
        const engine::TTerminateInfo t = test::runTask(in, out);
        if (end)
            *end = t;
        if (!t.Finished) {
            // ADD_FAILURE rather than an ASSERT macro, which cannot be used in a function that
            // returns a value. The test goes on, so callers must check for the empty path.
            ADD_FAILURE() << out.Options << ": " << t.ExceptionMsg;
            return {};
        }
        // A name reported by the run takes precedence over the planned one.
        return t.OutputName.empty() ? out.FileName : t.OutputName;
    }

    static TempFolder* folder;
    static std::string clip;
    RealBuildEnvironment env;
};
TempFolder* CodecChoiceTest::folder = nullptr;
std::string CodecChoiceTest::clip;

} // namespace

// Tries each codec in each format, with FormatsHolding as the judge: a format it lists must
// convert and read back as that codec, and any other must make the builder throw.
TEST_F(CodecChoiceTest, EachAppendedCodecInEachFormatThatHoldsIt) {
    struct Choice {
        bool video;
        int index;
        const char* codec; // as ffprobe names it
    };
    const Choice choices[] = {{true, vcH265, "hevc"},
                              {true, vcAV1, "av1"},
                              {true, vcVP9, "vp9"},
                              {false, acOpus, "opus"}};
    int converted = 0;
    for (const Choice& c : choices) {
        // Fresh settings for each codec, so that an earlier video choice does not carry over into
        // the Opus round.
        ConversionSettings s;
        (c.video ? s.grpVideoCodec : s.grpAudioCodec) = c.index;
        const std::string encoder =
            c.video ? AppendedVideoEncoder(c.index) : AppendedAudioEncoder(c.index);
        const std::vector<std::string> holding = FormatsHolding(encoder, c.video, env);
        // What the muxers say includes the containers made for these codecs.
        for (const char* must : {"MKV", "MP4", "WebM"}) {
            // H.265 in WebM is the one pair left out: hevc is checked for MKV and MP4, the other
            // three codecs for all three containers.
            if (!(c.video && c.index == vcH265) || std::string(must) != "WebM") {
                EXPECT_NE(std::find(holding.begin(), holding.end(), must), holding.end())
                    << c.codec << " " << must;
            }
        }
        for (int f = 0; f < static_cast<int>(FormatItems().size()); ++f) {
            const std::string& format = FormatItems()[f];
            s.grpFormats = f;
            // Video codecs skip audio-only formats, while Opus is tried in those too.
            if (c.video && ContainerOf(f).audioOnly)
                continue;
            const bool holds = std::find(holding.begin(), holding.end(), format) != holding.end();
            SCOPED_TRACE(std::string(c.codec) + " in " + format);
            if (!holds) {
                EXPECT_THROW(OutputOptions(s, FactsOf(clip), nullptr, env, {}), BuildError);
                continue;
            }
            const std::string out = Convert(s, clip);
            if (out.empty())
                continue;
            ++converted;
            const test::Probe p = test::probe(out);
            const auto* stream = p.first(c.video ? "video" : "audio");
            // Fatal, because the next line dereferences the stream.
            ASSERT_TRUE(stream) << out;
            EXPECT_EQ(stream->codec, c.codec);
            // FFmpeg tags HEVC in these containers as hev1 unless told otherwise, so hvc1 shows
            // that the tag was asked for and arrived in the file.
            if (c.video && c.index == vcH265 && (format == "MP4" || format == "MOV")) {
                EXPECT_EQ(VideoTagOf(out), MKTAG('h', 'v', 'c', '1'));
            }
            std::filesystem::remove(out);
        }
    }
    // Keeps the loop from passing with hardly any conversions. MKV, MP4 and WebM alone account for
    // 2 + 3 + 3 + 3 = 11, so at least one further format must have worked.
    EXPECT_GE(converted, 12);
}

TEST_F(CodecChoiceTest, LowerQualityGivesASmallerFile) {
    struct Pair {
        int video, audio;
    };
    const Pair pairs[] = {{vcX264, acMP3}, {vcH265, acOpus}, {vcVP9, acOpus}, {vcAV1, acOpus}};
    for (const Pair& pr : pairs) {
        ConversionSettings s;
        s.grpFormats = fmtMKV;
        s.grpVideoCodec = pr.video;
        s.grpAudioCodec = pr.audio;
        s.grpRateMode = rmQuality;
        std::map<int, uintmax_t> sizes;
        // Both runs differ in the quality value alone, so the sizes can be compared. Each size is
        // read before its output is removed.
        for (int q : {20, 80}) {
            s.trbQuality = q;
            const std::string out = Convert(s, clip);
            ASSERT_FALSE(out.empty());
            sizes[q] = std::filesystem::file_size(out);
            std::filesystem::remove(out);
        }
        EXPECT_LT(sizes[20], sizes[80]) << s.VideoCodecText();
    }
}

TEST(HardwareChoice, TheFirstEncoderWhoseTestEncodeWorksIsUsed) {
    // Empty `chosen` and `device` mean that no encoder was found. `tried` is the exact expected
    // sequence, not just a set of names.
    struct Row {
        const char* name;
        std::set<std::string> encoders;
        std::vector<std::string> nodes;
        std::set<std::string> working;
        std::string chosen, device;
        std::vector<std::string> tried;
    };
    const std::set<std::string> all = {"h264_vaapi", "h264_nvenc", "h264_qsv"};
    const std::vector<std::string> twoNodes = {"/dev/dri/renderD128", "/dev/dri/renderD129"};
    // The expected order is VAAPI on each node, then NVENC, then QSV, ending at the first success.
    // In the first row QSV would work too, but is not reached because the second node succeeds.
    // Without nodes VAAPI is passed over, as the "QSV last" row shows.
    const Row rows[] = {
        {"VAAPI on the second node",
         all,
         twoNodes,
         {"h264_vaapi@/dev/dri/renderD129", "h264_qsv"},
         "h264_vaapi",
         "/dev/dri/renderD129",
         {"h264_vaapi@/dev/dri/renderD128", "h264_vaapi@/dev/dri/renderD129"}},
        {"NVENC after VAAPI fails",
         all,
         twoNodes,
         {"h264_nvenc", "h264_qsv"},
         "h264_nvenc",
         "",
         {"h264_vaapi@/dev/dri/renderD128", "h264_vaapi@/dev/dri/renderD129", "h264_nvenc"}},
        {"QSV last", all, {}, {"h264_qsv"}, "h264_qsv", "", {"h264_nvenc", "h264_qsv"}},
        {"an encoder the build lacks is not tried",
         {"h264_qsv"},
         twoNodes,
         {"h264_nvenc"},
         "",
         "",
         {"h264_qsv"}},
        {"none works",
         all,
         {"/dev/dri/renderD128"},
         {},
         "",
         "",
         {"h264_vaapi@/dev/dri/renderD128", "h264_nvenc", "h264_qsv"}},
        {"a build without hardware encoders", {}, twoNodes, {}, "", "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new prober for each row, so its list of attempts starts empty.
        FakeProber machine;
        machine.encoders = r.encoders;
        machine.nodes = r.nodes;
        machine.working = r.working;
        const engine::HardwareChoiceResult got = engine::ChooseHardwareH264(machine);
        EXPECT_EQ(got.chosen.encoder, r.chosen);
        EXPECT_EQ(got.chosen.device, r.device);
        EXPECT_EQ(machine.tried, r.tried);
        // Without a working encoder the note says what was tried and that x264 is used.
        if (r.chosen.empty()) {
            EXPECT_NE(got.note.find("libx264"), std::string::npos) << got.note;
            // The note need only name the encoder, so the node is cut off:
            // "h264_vaapi@/dev/dri/renderD128" is searched as "h264_vaapi". Without an '@', find
            // gives npos and substr keeps the whole name.
            for (const std::string& t : r.tried)
                EXPECT_NE(got.note.find(t.substr(0, t.find('@'))), std::string::npos) << got.note;
        } else {
            EXPECT_EQ(got.note, "");
        }
    }
}

TEST_F(CodecChoiceTest, WithoutAWorkingHardwareEncoderTheJobUsesX264AndSaysSo) {
    // This machine has no GPU: every test encode fails, and the job still converts.
    const engine::HardwareChoiceResult& machine = engine::MachineHardwareH264();
    // With a working hardware encoder the fallback would not happen, so there is nothing to check
    // here.
    if (!machine.chosen.encoder.empty())
        GTEST_SKIP() << "this machine has a working " << machine.chosen.encoder;
    ConversionSettings s;
    s.grpVideoCodec = vcHardware;
    engine::TTerminateInfo end;
    const std::string out = Convert(s, clip, &end);
    ASSERT_FALSE(out.empty());
    // Hardware and software encoders both read back as "h264"; it is the note checked below that
    // tells them apart.
    EXPECT_EQ(test::probe(out).first("video")->codec, "h264");
    // Falling back counts as a normal run, not as an error.
    EXPECT_FALSE(end.Exception);
    EXPECT_NE(end.OutputNote.find("software encoder libx264"), std::string::npos) << end.OutputNote;
    std::filesystem::remove(out);
}

TEST_F(CodecChoiceTest, TheVaapiPathIsAcceptedAndOnlyARenderNodeIsOpened) {
    // What the builder writes for VAAPI passes the option checks; on this machine the device
    // does not open, and the run says so. A device option naming another file is refused.
    engine::TInputOptions in;
    in.FileName = clip;
    engine::TOutputOptions out;
    out.FileName = folder->file("vaapi.mp4");
    // h264_vaapi takes frames held on the device, so the chain converts them to nv12 and uploads
    // them.
    out.Options = " -vaapi_device /dev/dri/renderD128 -c:v h264_vaapi -vf \"format=nv12,hwupload\"";
    const engine::TTerminateInfo t = test::runTask(in, out);
    if (!engine::MachineHardwareH264().chosen.encoder.empty())
        GTEST_SKIP() << "this machine has a hardware encoder";
    EXPECT_TRUE(t.Exception);
    // The message names the device, so the option passed the checks and the run got as far as
    // opening it.
    EXPECT_NE(t.ExceptionMsg.find("VAAPI device /dev/dri/renderD128"), std::string::npos)
        << t.ExceptionMsg;
    // Each path breaks the rule differently: outside /dev/dri, no number after renderD, something
    // following the number, and a card node in place of a render node.
    for (const char* device :
         {"/etc/passwd", "/dev/dri/renderD", "/dev/dri/renderD128/x", "/dev/dri/card0"}) {
        out.Options = std::string(" -vaapi_device ") + device + " -c:v h264_vaapi";
        const engine::TTerminateInfo refused = test::runTask(in, out);
        EXPECT_FALSE(refused.Finished) << device;
        // The wording matters: it separates a refusal of the path from a device that merely failed
        // to open.
        EXPECT_NE(refused.ExceptionMsg.find("render node"), std::string::npos)
            << device << ": " << refused.ExceptionMsg;
    }
}
