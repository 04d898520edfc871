// The engine does only the work the output needs: a cut reads little more than the cut from a
// long source.

#include "OptionParser.h"
#include "RunTestMedia.h"
#include "Transcoder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mc::engine;
using namespace mc::engine::runtest;

namespace {

class NeededWorkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempFolder();
        s_long = s_dir->file("long.mp4");
        ASSERT_TRUE(makeClip(s_long, 160, 120, "25", s_seconds));
        // packets of the whole source, all streams
        std::istringstream counts(
            capture("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of "
                    "csv=p=0 " +
                    runtest::quoted(s_long)));
        for (std::string line; std::getline(counts, line);)
            s_packets += atoll(line.c_str());
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    /// Converts the long source with the given texts through a Transcoder; returns its last
    /// progress report (the one at the end) and fails the test when the run fails.
    TranscodeProgress convert(const std::string& inOpts, const std::string& outOpts,
                              const std::string& outFile) {
        InputSpec in;
        std::string err;
        EXPECT_TRUE(ParseInputOptions(s_long, inOpts, in, err)) << err;
        in.fileName = s_long;
        InputFacts facts;
        EXPECT_TRUE(Transcoder::ProbeInput(in, facts, err)) << err;
        SourceFacts src;
        src.durationUs = facts.durationUs;
        src.frameRateNum = facts.frameRateNum;
        src.frameRateDen = facts.frameRateDen;
        src.hasVideo = facts.hasVideo;
        src.hasAudio = facts.hasAudio;
        OutputSpec out;
        EXPECT_TRUE(ParseOutputOptions(outFile, outOpts, src, out, err)) << err;
        out.fileName = outFile;
        Transcoder t(in, out);
        TranscodeProgress last;
        t.SetProgressHandler([&](const TranscodeProgress& p) { last = p; }, 10000);
        EXPECT_TRUE(t.Run()) << t.ErrorText();
        return last;
    }

    static constexpr double s_seconds = 60;
    static TempFolder* s_dir;
    static std::string s_long;
    static int64_t s_packets;
};

TempFolder* NeededWorkTest::s_dir = nullptr;
std::string NeededWorkTest::s_long;
int64_t NeededWorkTest::s_packets = 0;

TEST_F(NeededWorkTest, ACutReadsLittleMoreThanTheCut) {
    struct Row {
        const char* name;
        std::string in, out, ext;
        double seconds; // expected length of the output
    } rows[] = {
        {"output -t", " -ss 20", " -t 2", ".mp4", 2},
        {"output -t with scale and hue", " -ss 20", " -t 2 -vf \"scale=80:60,hue=s=0\"", ".mp4", 2},
        {"input -t", " -ss 20 -t 2", "", ".mp4", 2},
        {"audio only", " -ss 20 -vn", " -t 2", ".mp3", 2},
        {"video frame limit", " -ss 20", " -an -frames:v 10", ".mp4", 0.4},
    };
    ASSERT_GT(s_packets, 1000);
    const auto fileSize = int64_t(std::filesystem::file_size(s_long));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string outFile = s_dir->file(std::string("cut-") + row.name + row.ext);
        const TranscodeProgress p = convert(row.in, row.out, outFile);
        EXPECT_NEAR(probedDuration(outFile), row.seconds, 0.1);
        // The cut is 1/30 of the source; the read-ahead queue, the probe and the muxer's
        // index add some. Reading the whole source (the fault) gives everything.
        EXPECT_GT(p.packetsRead, 0);
        EXPECT_LT(p.packetsRead, s_packets / 6) << "packets read of " << s_packets;
        EXPECT_GT(p.bytesRead, 0);
        EXPECT_LT(p.bytesRead, fileSize / 5) << "bytes read of " << fileSize;
    }
}

} // namespace
