// The encoder component never loses a file and never hangs on an odd output: outputs are
// compared with the source by identity, written under a temporary name and renamed over the
// target only on success or stop, never opened through a symbolic link or a FIFO, and a run that
// wrote no frame fails and leaves no file.

#include "FFEncoder.h"
#include "OutputFile.h"
#include "OutputTempName.h"
#include "SmartCutter.h"
#include "TestMedia.h"
#include "Transcoder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

using namespace mc::engine;
using namespace mc::test;

namespace {

/// Size and hash of a file's bytes (short enough for a failure message).
std::string fingerprint(const std::string& path) {
    const std::string bytes = readFile(path);
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(bytes));
}

/// Names in `dir` that look like an unfinished output (".name.partNNNN.ext").
std::vector<std::string> leftovers(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 1 && n[0] == '.' && n.find(".part") != std::string::npos)
            found.push_back(n);
    }
    return found;
}

class OutputSafetyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempFolder();
        s_clip = s_dir->file("clip.mp4");
        ASSERT_TRUE(makeClip(s_clip, 160, 120, "25", 2.0));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static TempFolder* s_dir;
    static std::string s_clip;
};

TempFolder* OutputSafetyTest::s_dir = nullptr;
std::string OutputSafetyTest::s_clip;

/// One task run to its end; returns its terminate record (TaskIndex -1 when it never ended).
TTerminateInfo runOne(FFEncoder& e, int throwAtFrame) {
    std::mutex mutex;
    std::condition_variable cv;
    TTerminateInfo mine;
    bool ended = false;
    e.OnTerminate = [&](const TTerminateInfo& t) {
        std::lock_guard<std::mutex> lock(mutex);
        if (t.TaskIndex == 0)
            mine = t;
        else
            ended = true;
        cv.notify_all();
    };
    e.OnVideoOutputHook = [throwAtFrame](THookInfo& h) {
        h.Update = false;
        if (h.FrameNumber == throwAtFrame)
            throw std::runtime_error("the hook gave up");
    };
    e.Start(1);
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return ended; }))
        ADD_FAILURE() << "the task did not end within 60 s";
    return mine;
}

TEST_F(OutputSafetyTest, OutputsNeverLoseAFileNorHang) {
    enum class Outcome { Refused, Fails, Succeeds };
    enum class After { Absent, Untouched, Media, Picture };
    struct Row {
        const char* name;
        std::function<void(const TempFolder&, const std::string&)> prepare; // before SetOutput
        std::function<void(const TempFolder&, const std::string&)> late;    // before Start
        std::string inputOptions, outputOptions;
        int throwAtFrame; // the video output hook throws at this frame (0: never)
        Outcome outcome;
        std::string message;            // part of the refusal or failure text
        After target;                   // what the output name holds afterwards
        std::string output = "out.mp4"; // the output's file name
        bool overwrite = true;          // TOutputOptions::Overwrite
        bool number = false;            // TOutputOptions::NumberWhenTaken
        std::string kept = {};          // where the converted media ends up instead (a full run)
        bool smartCut = false;          // TOutputOptions::SmartCut
        double length = 2.0;            // seconds of media a full run writes
    };
    const std::string precious = "precious bytes, not a media file";
    auto existing = [&](const TempFolder&, const std::string& t) { std::ofstream(t) << precious; };
    auto hardLink = [](const TempFolder& d, const std::string& t) {
        ::link(d.file("src.mp4").c_str(), t.c_str());
    };
    auto softLink = [](const TempFolder& d, const std::string& t) {
        ::symlink(d.file("src.mp4").c_str(), t.c_str());
    };
    auto dangling = [](const TempFolder& d, const std::string& t) {
        ::symlink(d.file("elsewhere.mp4").c_str(), t.c_str());
    };
    auto fifo = [](const TempFolder&, const std::string& t) { ::mkfifo(t.c_str(), 0600); };
    auto folder = [](const TempFolder&, const std::string& t) {
        std::filesystem::create_directory(t);
    };
    const std::string fast = " -preset ultrafast";
    const Row rows[] = {
        // the source under another name
        {"hard link to the source", hardLink, nullptr, "", fast, 0, Outcome::Refused,
         "same file as the input", After::Untouched},
        {"hard link made after the check", nullptr, hardLink, "", fast, 0, Outcome::Fails,
         "same file as the input", After::Untouched},
        {"symbolic link to the source", softLink, nullptr, "", fast, 0, Outcome::Refused,
         "same file as the input", After::Untouched},
        // an existing file is replaced only by a finished conversion
        {"success replaces an existing file", existing, nullptr, "", fast, 0, Outcome::Succeeds, "",
         After::Media},
        {"a failure keeps the existing file", existing, nullptr, "", fast, 10, Outcome::Fails,
         "the hook gave up", After::Untouched},
        {"nothing written keeps the existing file", existing, nullptr, " -ss 30", fast, 0,
         Outcome::Fails, "past the end of the input", After::Untouched},
        // never through a link, never into a FIFO or folder
        {"dangling symbolic link", dangling, nullptr, "", fast, 0, Outcome::Refused,
         "symbolic link", After::Untouched},
        {"symbolic link made after the check", nullptr, dangling, "", fast, 0, Outcome::Fails,
         "symbolic link", After::Untouched},
        {"FIFO at the output", fifo, nullptr, "", fast, 0, Outcome::Refused, "FIFO",
         After::Untouched},
        {"FIFO made after the check", nullptr, fifo, "", fast, 0, Outcome::Fails, "FIFO",
         After::Untouched},
        {"folder at the output", folder, nullptr, "", fast, 0, Outcome::Refused, "folder",
         After::Untouched},
        // no frame written: a failure with its reason, and no file
        {"-ss past the end", nullptr, nullptr, " -ss 5", fast, 0, Outcome::Fails,
         "the start point 5.000 s lies at or past the end of the input", After::Absent},
        {"cut starting after the end", nullptr, nullptr, " -ss 3.500 -t 1.000", fast, 0,
         Outcome::Fails, "past the end of the input", After::Absent},
        {"output -t 0", nullptr, nullptr, "", fast + " -t 0", 0, Outcome::Fails,
         "the duration asked for is 0", After::Absent},
        {"output -ss past the end", nullptr, nullptr, "", fast + " -ss 4", 0, Outcome::Fails,
         "past the end of the input", After::Absent},
        {"wrong forced input format", nullptr, nullptr, " -f mp3", fast, 0, Outcome::Fails,
         "forced format 'mp3'", After::Absent},
        // a single picture goes through the same temporary name
        {"single picture", existing, nullptr, "", " -frames:v 1", 0, Outcome::Succeeds, "",
         After::Picture, "out.png"},
        {"a picture run that fails keeps the existing picture", existing, nullptr, "", "", 0,
         Outcome::Fails, "Error muxing", After::Untouched, "out.png"},
        {"picture through a dangling link", dangling, nullptr, "", " -frames:v 1", 0,
         Outcome::Refused, "symbolic link", After::Untouched, "out.png"},
        // a file made at the name once the output was set is replaced only when allowed
        {"file made after the check, not to be replaced", nullptr, existing, "", fast, 0,
         Outcome::Fails, "was made by another program during the conversion", After::Untouched,
         "out.mp4", false, false, "out.mp4.part"},
        {"file made after the check, numbered name taken", nullptr, existing, "", fast, 0,
         Outcome::Succeeds, "", After::Untouched, "out.mp4", false, true, "out_(new_1).mp4"},
        {"batch name made after the check", nullptr, existing, "", fast, 0, Outcome::Succeeds, "",
         After::Untouched, "a_(new)_psp.mp4", false, true, "a_(new_1)_psp.mp4"},
        // a stream copy goes through the same guard
        {"a copy replaces an existing file", existing, nullptr, "", " -c copy", 0,
         Outcome::Succeeds, "", After::Media},
        {"a copy whose name is taken during the run keeps its data", nullptr, existing, "",
         " -c copy", 0, Outcome::Fails, "was made by another program during the conversion",
         After::Untouched, "out.mp4", false, false, "out.mp4.part"},
        {"a copy into a container that cannot hold the codec", existing, nullptr, "", " -c copy", 0,
         Outcome::Refused, "codec h264 cannot be copied (-c:v copy) into the container webm",
         After::Untouched, "out.webm"},
        // a smart cut (from 0.3 s, between key frames) goes through the same guard
        {"a smart cut replaces an existing file", existing, nullptr, " -ss 0.3",
         " -c:v copy -c:a copy", 0, Outcome::Succeeds, "", After::Media, "out.mp4", true, false, "",
         true, 1.7},
        {"a smart cut whose name is taken during the run, numbered", nullptr, existing, " -ss 0.3",
         " -c:v copy -c:a copy", 0, Outcome::Succeeds, "", After::Untouched, "out.mp4", false, true,
         "out_(new_1).mp4", true, 1.7},
        {"a smart cut whose name is taken during the run keeps its data", nullptr, existing,
         " -ss 0.3", " -c:v copy -c:a copy", 0, Outcome::Fails, "was made by another program",
         After::Untouched, "out.mp4", false, false, "out.mp4.part", true, 1.7},
        {"a smart cut through a dangling link", dangling, nullptr, " -ss 0.3",
         " -c:v copy -c:a copy", 0, Outcome::Refused, "symbolic link", After::Untouched, "out.mp4",
         true, false, "", true, 1.7},
        // a name the file system cannot hold is refused before the run
        {"output name too long", nullptr, nullptr, "", fast, 0, Outcome::Refused,
         "too long for the file system", After::Absent, std::string(300, 'n') + ".mp4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder d;
        const std::string src = d.file("src.mp4"), target = d.file(row.output);
        std::filesystem::copy_file(s_clip, src);
        const std::string srcBytes = fingerprint(src);
        if (row.prepare)
            row.prepare(d, target);
        // what the target was when the task started
        struct stat before {};
        bool existed = false;
        std::string targetBytes;
        auto snapshot = [&] {
            existed = ::lstat(target.c_str(), &before) == 0;
            targetBytes = existed && S_ISREG(before.st_mode) ? fingerprint(target) : "";
        };
        snapshot();

        FFEncoder e;
        ASSERT_EQ(e.AddTask(src, row.inputOptions), 0) << e.LastErrMsg();
        TOutputOptions hooks;
        hooks.VideoOutputHook = row.throwAtFrame > 0;
        hooks.Overwrite = row.overwrite;
        hooks.NumberWhenTaken = row.number;
        hooks.SmartCut = row.smartCut;
        const int set = e.SetOutput(0, target, row.outputOptions, &hooks);
        if (row.outcome == Outcome::Refused) {
            EXPECT_LT(set, 0);
            EXPECT_NE(e.LastErrMsg().find(row.message), std::string::npos) << e.LastErrMsg();
        } else {
            ASSERT_EQ(set, 0) << e.LastErrMsg();
            if (row.late) {
                row.late(d, target);
                snapshot();
            }
            const auto t0 = std::chrono::steady_clock::now();
            const TTerminateInfo t = runOne(e, row.throwAtFrame);
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
            if (!row.kept.empty()) {
                EXPECT_NEAR(probedDuration(d.file(row.kept)), row.length, 0.1) << row.kept;
            }
            if (row.outcome == Outcome::Succeeds) {
                EXPECT_TRUE(t.Finished) << t.ExceptionMsg;
                EXPECT_EQ(t.OutputName, row.kept.empty() ? "" : d.file(row.kept));
            } else {
                EXPECT_TRUE(t.Exception);
                EXPECT_FALSE(t.Finished);
                EXPECT_NE(t.ExceptionMsg.find(row.message), std::string::npos) << t.ExceptionMsg;
            }
        }

        EXPECT_EQ(fingerprint(src), srcBytes) << "the source changed";
        EXPECT_TRUE(leftovers(d.path()).empty()) << leftovers(d.path()).front();
        EXPECT_FALSE(std::filesystem::exists(d.file("elsewhere.mp4")))
            << "written through a symbolic link";
        struct stat after {};
        const bool exists = ::lstat(target.c_str(), &after) == 0;
        switch (row.target) {
        case After::Absent:
            EXPECT_FALSE(exists);
            break;
        case After::Untouched:
            EXPECT_EQ(exists, existed);
            if (exists && existed) {
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                if (S_ISREG(before.st_mode)) {
                    EXPECT_EQ(fingerprint(target), targetBytes);
                }
            }
            break;
        case After::Media:
            EXPECT_NEAR(probedDuration(target), row.length, 0.1);
            break;
        case After::Picture: {
            const Probe p = probe(target);
            ASSERT_TRUE(p.first("video"));
            EXPECT_EQ(p.first("video")->width, 160);
            break;
        }
        }
    }
}

TEST_F(OutputSafetyTest, AStopBeforeTheFirstFrameLeavesNoFile) {
    for (const bool smartCut : {false, true}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(smartCut ? "smart cut, " : "conversion, ") +
                         (existing ? "over an existing file" : "new name"));
            TempFolder d;
            const std::string target = d.file("out.mkv");
            if (existing)
                std::ofstream(target) << "keep me";
            InputSpec in;
            in.fileName = s_clip;
            OutputSpec out;
            out.fileName = target;
            bool ran = false, stopped = false;
            std::string error;
            // as a Ctrl-C that arrives while the input is still being opened
            if (smartCut) {
                in.seekUs = 300000;
                SmartCutter cut(in, out);
                cut.RequestStop();
                ran = cut.Run();
                stopped = cut.WasStopped();
                error = cut.ErrorText();
            } else {
                Transcoder tr(in, out);
                tr.RequestStop();
                ran = tr.Run();
                stopped = tr.WasStopped();
                error = tr.ErrorText();
            }
            EXPECT_TRUE(ran) << error;
            EXPECT_TRUE(stopped);
            if (existing) {
                EXPECT_EQ(readFile(target), "keep me");
            } else {
                EXPECT_FALSE(std::filesystem::exists(target));
            }
            EXPECT_TRUE(leftovers(d.path()).empty());
        }
    }
}

// A stop that comes while the decoders give up the frames they hold at the end of the input is
// a stop like any other: the run ends stopped, never replaces an existing file (also when it
// was allowed to), and keeps what it converted beside it, or leaves no file when nothing got
// through. The decoder runs eight frame threads on a three-frame clip, so that every frame comes
// out only when the decoder is drained; the hook asks for the stop at the first one.
TEST_F(OutputSafetyTest, AStopWhileTheDecodersAreDrainedIsAStop) {
    const std::string clip = s_dir->file("three.mp4");
    ASSERT_TRUE(makeClip(clip, 160, 120, "25", 0.12, false));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file it may replace" : "new name");
        TempFolder d;
        const std::string target = d.file("out.mkv");
        if (existing)
            std::ofstream(target) << "keep me";
        InputSpec in;
        in.fileName = clip;
        in.decoderOptions[int(StreamKind::Video)] = {{"threads", "8"}};
        OutputSpec out;
        out.fileName = target;
        out.overwrite = true;
        Transcoder tr(in, out);
        TranscodeHooks hooks;
        hooks.videoInput = [&tr](TBitmap32&, int frame, int64_t, bool& update, bool&) {
            update = false;
            if (frame == 1)
                tr.RequestStop();
        };
        tr.SetHooks(hooks);
        EXPECT_TRUE(tr.Run()) << tr.ErrorText();
        EXPECT_TRUE(tr.WasStopped());
        if (existing) {
            EXPECT_EQ(readFile(target), "keep me");
        }
        // what the stop let through, if anything, is a readable file of its own
        for (const auto& e : std::filesystem::directory_iterator(d.path())) {
            if (e.path().string() != target || !existing) {
                EXPECT_TRUE(probe(e.path().string()).ok) << e.path();
            }
        }
        EXPECT_TRUE(leftovers(d.path()).empty());
    }
}

// The numbered name an output takes beside a file that exists.
TEST(NumberedName, TheMarkerIsNumberedOrAdded) {
    struct Row {
        const char* target;
        unsigned long long n;
        const char* expected;
    };
    const Row rows[] = {
        {"out.mp4", 1, "out_(new_1).mp4"},
        {"/d/a_(new).mp4", 2, "/d/a_(new_2).mp4"},
        {"/d/a_(new_7)_psp.mp4", 3, "/d/a_(new_3)_psp.mp4"},
        {"/d/a_(new)_pal_dvd.mpg", 1, "/d/a_(new_1)_pal_dvd.mpg"},
        {"/d/a_(newer).mp4", 1, "/d/a_(newer)_(new_1).mp4"},
        {"/d/a_(new_).mp4", 1, "/d/a_(new_)_(new_1).mp4"},
        {"/d_(new)/x.mp4", 4, "/d_(new)/x_(new_4).mp4"},
        {"/d.x/README", 1, "/d.x/README_(new_1)"},
        {"/d/.hidden", 1, "/d/.hidden_(new_1)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(NumberedName(r.target, r.n), r.expected) << r.target;
}

// A crashed run's temporary file is recognised by its name beside the target, and nothing else
// is taken for one.
TEST(TemporaryName, OnlyTheTemporaryNamesOfTheTargetMatch) {
    struct Row {
        const char* path;
        bool matches;
    };
    const std::string target = "/d/a b.mkv";
    const Row rows[] = {
        {"/d/.a b.part0042.mkv", true},  {"/d/.a b.part9999.mkv", true},
        {"/d/.a b.part42.mkv", false},   {"/d/.a b.partx042.mkv", false},
        {"/d/.a b.part0042.mp4", false}, {"/e/.a b.part0042.mkv", false},
        {"/d/a b.mkv", false},           {"/d/a b.mkv.part", false},
        {"/d/.c.part0042.mkv", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsTemporaryNameOf(r.path, target), r.matches) << r.path;
    EXPECT_TRUE(IsTemporaryNameOf("/d/.README.part0001", "/d/README"));
}

} // namespace
