// The engine does only the work the output needs: a cut reads little more than the cut from a
// long source, and a source is opened once from the task's probe (or the decoder that showed it)
// to the end of its conversion, unless the file changed in between.

#include "FFDecoder.h"
#include "FFEncoder.h"
#include "OpenCounter.h"
#include "OpenedSource.h"
#include "OptionParser.h"
#include "TestMedia.h"
#include "Transcoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

using namespace mc::engine;
using namespace mc::test;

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
                    mc::test::quoted(s_long)));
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
        SourceFacts src;
        EXPECT_TRUE(Transcoder::ProbeInput(in, src, err)) << err;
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

/// Runs one task of `e` to its end; true when it finished.
bool runToEnd(FFEncoder& e, std::string& error) {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false, finished = false;
    e.OnTerminate = [&](const TTerminateInfo& t) {
        std::lock_guard<std::mutex> lock(m);
        if (t.TaskIndex == 0) {
            finished = t.Finished && !t.Exception;
            error = t.ExceptionMsg;
        }
        if (t.TaskIndex < 0) {
            ended = true;
            cv.notify_all();
        }
    };
    e.Start(1);
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(120), [&] { return ended; });
    const bool ok = ended && finished;
    lock.unlock();
    e.Stop(true);
    return ok;
}

TEST(SourceOpens, EachSourceIsOpenedOnceUnlessItChangedBeforeItsRun) {
    TempFolder dir, spare;
    const std::string other = spare.file("other.mp4");
    ASSERT_TRUE(makeClip(other, 160, 120, "25", 1.0));
    struct Row {
        const char* name;
        bool fromDecoder; // the task takes the open of a decoder that showed the file
        bool decoderRead; // ... after it decoded a frame (then it cannot be handed on)
        std::function<void(const std::string&)> change; // done between AddTask and Start
        int opens;
        double seconds; // of the output
    } rows[] = {
        {"task probe handed to the run", false, false, nullptr, 1, 2.0},
        {"decoder open handed to the task", true, false, nullptr, 1, 2.0},
        {"decoder that decoded a frame", true, true, nullptr, 2, 2.0},
        {"modified after adding", false, false,
         [](const std::string& path) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         2, 2.0},
        {"replaced after adding", false, false,
         [&other](const std::string& path) { std::filesystem::rename(other, path); }, 2, 1.0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "src" + std::to_string(n++) + ".mp4";
        const std::string src = dir.file(name);
        ASSERT_TRUE(makeClip(src, 160, 120, "25", 2.0));
        OpenCounter counter(dir.path().string());
        ASSERT_TRUE(counter.ok());

        FFEncoder e;
        std::unique_ptr<OpenedSource> opened;
        if (row.fromDecoder) {
            FFDecoder dec;
            ASSERT_TRUE(dec.LoadFile(src)) << dec.LastErrMsg();
            if (row.decoderRead) {
                ASSERT_TRUE(dec.Decode());
            }
            opened = dec.TakeOpenedSource();
            EXPECT_EQ(opened == nullptr, row.decoderRead);
            EXPECT_FALSE(dec.IsOpen());
        }
        TInputOptions in;
        in.FileName = src;
        ASSERT_EQ(e.AddTask(in, std::move(opened)), 0) << e.LastErrMsg();
        const std::string outFile = spare.file(std::string(row.name) + ".mp4");
        ASSERT_EQ(e.SetOutput(0, outFile, " -preset ultrafast"), 0) << e.LastErrMsg();
        if (row.change)
            row.change(src);
        std::string error;
        ASSERT_TRUE(runToEnd(e, error)) << error;
        EXPECT_EQ(counter.opens(name), row.opens);
        EXPECT_NEAR(probedDuration(outFile), row.seconds, 0.1);
    }
}

} // namespace
