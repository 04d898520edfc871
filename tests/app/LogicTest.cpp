// What the main window decides without widgets: cell texts, button states, the job lists,
// the web-site address, preset names, the program's folders and the frame hooks.
#include "ButtonStates.h"
#include "FifoRelease.h"
#include "FrameHooks.h"
#include "JobLists.h"
#include "PresetNames.h"
#include "ProgramPaths.h"
#include "QtTestSupport.h"
#include "RowTexts.h"
#include "WebLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

using namespace mc::app;

// Checks the decisions behind the main window by calling plain functions and small classes
// directly, with no widget made. Most tests walk a table of inputs and expected results, and those
// that need files work in a temporary folder that goes when the test ends. The frame hook tests
// hand over raw pointers to memory held by Frame or by local arrays, let the hook change it in
// place and then look at single pixels or samples.
TEST(RowTexts, CellTexts) {
    struct Case {
        QString got, expected;
    };
    // Values are cut, not rounded: 3599900000 microseconds is 3599 s, 1048575 bytes is 1023 kB and
    // 29999999 of 60000000 is 49%. MB begins at exactly 1048576 bytes, and 5 GB still reads 5120
    // MB. A source duration or a total of zero or less gives N/A, while a negative position gives
    // 0%; progress past the total is not held at 100%. Without a positive frame rate the text
    // passed in is kept.
    const Case cases[] = {
        {SourceDurationText(0), "N/A"},
        {SourceDurationText(-5), "N/A"},
        {SourceDurationText(INT64_MIN), "N/A"},
        {SourceDurationText(3599900000), "3599"},
        {SourceDurationText(999999), "0"},
        {SourceSizeText(1048575), "1023 kB"},
        {SourceSizeText(1048576), "1 MB"},
        {SourceSizeText(500), "0 kB"},
        {SourceSizeText(5368709120LL), "5120 MB"},
        {ProgressText(10, 0), "N/A"},
        {ProgressText(10, -1), "N/A"},
        {ProgressText(90000000, 60000000), "150%"},
        {ProgressText(29999999, 60000000), "49%"},
        {ProgressText(INT64_MIN, 60000000), "0%"},
        {FpsText(0, "25"), "25"},
        {FpsText(-1, "7"), "7"},
        {FpsText(31, "25"), "31"},
        {OutputDurationText(61999999), "61"},
        {OutputSizeText(1048575), "1023 KB"},
        {OutputSizeText(5242880), "5 MB"},
        {OutputSizeText(0), "0 KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// Walks the table of enabled states row by row.
TEST(ButtonStatesTable, EveryEvent) {
    // Turns ten digits into the ten flags, so that a whole row of the table reads as one string.
    // The loop reads ten characters without checking the length, so a shorter string must not be
    // passed.
    auto S = [](const char* bits) {
        // Add Remove Clear Start Stop Pause Resume Setting Option Open
        ButtonStates s;
        bool* f[] = {&s.Add,   &s.Remove, &s.Clear,   &s.Start,  &s.Stop,
                     &s.Pause, &s.Resume, &s.Setting, &s.Option, &s.Open};
        for (int i = 0; i < 10; ++i)
            *f[i] = bits[i] == '1';
        return s;
    };
    struct Step {
        ButtonEvent event;
        bool threadMode, rowsRemain;
        const char* after;
    };
    // Starts from mixed flags so that ProgramStart has to set each one itself: Add comes on
    // although it was off, and the five that were on go off.
    const ButtonStates start =
        NextButtonStates(S("0101010101"), ButtonEvent::ProgramStart, true, false);
    EXPECT_EQ(start, S("1000000000"));
    // Each step starts from the flags the step before left, because the past matters: after
    // JobAdded, Open is off in a fresh list but stays on once a batch has ended ("1111000110"
    // against "1111000111").
    const std::vector<std::vector<Step>> runs = {
        // add, start in thread mode, pause, resume, stop, batch end, clear
        {{ButtonEvent::JobAdded, true, true, "1111000110"},
         {ButtonEvent::Start, true, true, "0000110001"},
         {ButtonEvent::Pause, true, true, "0000101001"},
         {ButtonEvent::Resume, true, true, "0000110001"},
         {ButtonEvent::Stop, true, true, "0000010001"},
         {ButtonEvent::BatchEnded, true, true, "1111000111"},
         {ButtonEvent::Clear, true, false, "1000000000"}},
        // a batch that converted every row: the list takes files again, Start waits for one
        {{ButtonEvent::JobAdded, true, true, "1111000110"},
         {ButtonEvent::Start, true, true, "0000110001"},
         {ButtonEvent::BatchEnded, true, false, "1110000111"},
         {ButtonEvent::JobAdded, true, true, "1111000111"}},
        // without thread mode Stop and Pause stay off
        {{ButtonEvent::JobAdded, false, true, "1111000110"},
         {ButtonEvent::Start, false, true, "0000000001"},
         {ButtonEvent::BatchEnded, false, true, "1111000111"}},
        // removing rows: the last one leaves only Add
        {{ButtonEvent::JobAdded, true, true, "1111000110"},
         {ButtonEvent::JobAdded, true, true, "1111000110"},
         {ButtonEvent::Remove, true, true, "1111000111"},
         {ButtonEvent::Remove, true, false, "1000000000"}},
    };
    for (const auto& run : runs) {
        ButtonStates s = start;
        int n = 0;
        for (const Step& step : run) {
            s = NextButtonStates(s, step.event, step.threadMode, step.rowsRemain);
            EXPECT_EQ(s, S(step.after)) << "step " << n;
            ++n;
        }
    }
}

TEST(JobLists, RemoveKeepsListsParallelWithRepeatedSources) {
    JobLists l;
    l.Append("/m/a.mp4", "/o/a_(new).mp4");
    l.Append("/m/B.mp4", "/o/b_(new).mp4");
    l.Append("/m/A.MP4", "/p/a_(new)_1.mp4"); // same file, other letter case
    l.Append("/m/c.mp4", "/o/c_(new).mp4");
    // The source list holds a file once, compared without regard to letter case and in the
    // spelling first added. The folder list has one entry per row, repeats included.
    EXPECT_EQ(l.TempFileList(), QStringList({"/m/a.mp4", "/m/B.mp4", "/m/c.mp4"}));
    EXPECT_EQ(l.FolderList(), QStringList({"/o/", "/o/", "/p/", "/o/"}));

    // The mark has to travel with its row: row 2 becomes row 1 after the removal and must still be
    // Produced.
    l.SetProduced(2, true);
    l.RemoveAt(0); // a.mp4 still converted by the row that was 2
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.FolderList().size(), 3);
    EXPECT_EQ(l.OutFileList()[1].Path, "/p/a_(new)_1.mp4");
    EXPECT_TRUE(l.OutFileList()[1].Produced);
    EXPECT_EQ(l.TempFileList(), QStringList({"/m/a.mp4", "/m/B.mp4", "/m/c.mp4"}));

    // The source goes with the last row that uses it, although this row spelled it A.MP4 and the
    // list holds a.mp4.
    l.RemoveAt(1); // last row of a.mp4
    EXPECT_EQ(l.TempFileList(), QStringList({"/m/B.mp4", "/m/c.mp4"}));
    l.RemoveAt(7); // out of range: nothing
    EXPECT_EQ(l.Count(), 2);

    l.Clear(true); // the settings rebuild keeps the sources
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.TempFileList().size(), 2);
    l.Clear(false);
    EXPECT_TRUE(l.TempFileList().isEmpty());
    EXPECT_EQ(JobLists::FolderOf("/a/b/c.mp4"), "/a/b/");
}

TEST(WebLink, Address) {
    // The host is put in lower case, and the program's file name follows without its folder and
    // extension. A run of other characters becomes one underscore and none is left at the end:
    // "Media Conv [2].exe" gives media_conv_2.
    EXPECT_EQ(WebSiteAddress("https://WWW.Example.COM", "/opt/x/Media Conv [2].exe"),
              "https://www.example.com/?from=exe_media_conv_2");
    EXPECT_EQ(WebSiteAddress("https://example.com", "/usr/bin/mediaconv"),
              "https://example.com/?from=exe_mediaconv");
    EXPECT_EQ(WebSiteAddress("", "/usr/bin/mediaconv"), "");
    EXPECT_EQ(SiteHostName("https://www.example.com/x"), "www.example.com");
    EXPECT_EQ(SiteHostName(""), "");
}

TEST(PresetNames, DefaultKeyEdgeCases) {
    QTemporaryDir dir;
    const QString p = dir.filePath("setting.json");
    struct Case {
        const char* json;
        bool ok;
        QStringList names;
        int selected;
    };
    // If several entries carry the default key, the last one is selected (1, not 0). Keys are
    // compared with their letter case, and no match gives -1. Without a defaultkey, an entry that
    // has no key either counts as the match. An entry without a tempname still gets an empty name,
    // which keeps the positions right, and a UTF-8 byte order mark is skipped.
    const Case cases[] = {
        {R"({"defaultkey":"K2","list":[{"key":"K1","tempname":"a"},{"key":"K2","tempname":"b"}]})",
         true,
         {"a", "b"},
         1},
        {R"({"defaultkey":"NONE","list":[{"key":"K1","tempname":"a"}]})", true, {"a"}, -1},
        {R"({"defaultkey":"K","list":[{"key":"K","tempname":"a"},{"key":"K","tempname":"b"}]})",
         true,
         {"a", "b"},
         1},
        {R"({"defaultkey":"k1","list":[{"key":"K1","tempname":"a"}]})", true, {"a"}, -1},
        {R"({"defaultkey":"K1"})", true, {}, -1},
        {R"({"list":[{"tempname":"x"},{"key":"K9"}]})", true, {"x", ""}, 0},
        {"\xEF\xBB\xBF{\"defaultkey\":\"A\",\"list\":[{\"key\":\"A\",\"tempname\":\"中文\"}]}",
         true,
         {"中文"},
         0},
        {"{not json", false, {}, -1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(mc::test::writeFile(p, c.json));
        PresetNames out;
        QString err;
        EXPECT_EQ(ReadPresetNames(p, out, err), c.ok) << c.json;
        EXPECT_EQ(out.Names, c.names) << c.json;
        EXPECT_EQ(out.Selected, c.selected) << c.json;
        // The two lists are read by the same index, so they must be equally long even after a
        // failed read.
        EXPECT_EQ(out.Keys.size(), out.Names.size());
        if (!c.ok) {
            EXPECT_FALSE(err.isEmpty());
        }
    }
}

// A damaged setting.json is read at start-up: whatever it is, the reading ends at once with an
// error the window shows, and the window goes on.
TEST(PresetNames, DamagedFilesEndInAnErrorAtOnce) {
    QTemporaryDir dir;
    const QString p = dir.filePath("setting.json");
    // The brackets are balanced and the file is only about 150 kB, so neither syntax nor size can
    // be the reason for refusing it: the depth has to be noticed. A parser that calls itself once
    // per level could run out of stack on it.
    const QByteArray deep = "{\"list\":[{\"key\":\"K\",\"tempname\":" + QByteArray(75000, '[') +
                            QByteArray(75000, ']') + "}],\"defaultkey\":\"K\"}";
    struct Case {
        const char* name;
        // Returns void because a failing ASSERT leaves the function with a bare return. Such a
        // failure ends this lambda, not the test around it.
        std::function<void()> make;
        const char* error;
    };
    const Case cases[] = {
        {"a link to /dev/zero", [&] { QFile::link("/dev/zero", p); }, "not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "not a regular file"},
        {"17 MB",
         [&] {
             // The padding is legal white space inside valid JSON, so the size, a little over 17 *
             // 1048576 bytes, is the only ground for refusing it.
             ASSERT_TRUE(mc::test::writeFile(p, "{\"list\":[]," + QByteArray(17 << 20, ' ') +
                                                    "\"defaultkey\":\"\"}"));
         },
         "larger than 16 MB"},
        {"75,000 levels", [&] { ASSERT_TRUE(mc::test::writeFile(p, deep)); },
         "nested more than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the link or the FIFO itself, not the target of the link, so that the next case
        // can make its own file at the same path.
        QFile::remove(p);
        c.make();
        // A reader blocked on the FIFO is let go after a while instead of hanging the test.
        const mc::test::FifoRelease release(QFile::encodeName(p).toStdString());
        ASSERT_TRUE(release.ok());
        PresetNames out;
        QString err;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(ReadPresetNames(p, out, err));
        // The time is checked as well as the error, since /dev/zero has no end and opening a FIFO
        // for reading normally waits for a writer.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_TRUE(err.contains(c.error)) << err.toStdString();
        EXPECT_TRUE(out.Names.isEmpty());
    }
}

TEST(ProgramPaths, TmpRemovalDoesNotFollowLinks) {
    QTemporaryDir root;
    const QString tmp = root.filePath("tmp");
    const QString outside = root.filePath("keep");
    ASSERT_TRUE(QDir().mkpath(tmp + "/a/b"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(mc::test::writeFile(outside + "/precious.txt", "x"));
    ASSERT_TRUE(mc::test::writeFile(tmp + "/a/b/deep.png", "x"));
    ASSERT_TRUE(mc::test::writeFile(tmp + "/.hidden", "x"));
    ASSERT_TRUE(mc::test::writeFile(tmp + "/ro.txt", "x"));
    // Deleting a file takes write permission on its folder, not on the file, so a read-only file
    // must not stop the removal.
    QFile::setPermissions(tmp + "/ro.txt", QFileDevice::ReadOwner);
    // Both links lead out of the tree: a removal that went through dirlink would delete
    // precious.txt, which is looked for afterwards.
    ASSERT_TRUE(QFile::link(outside, tmp + "/dirlink"));
    ASSERT_TRUE(QFile::link(outside + "/precious.txt", tmp + "/a/filelink"));

    EXPECT_TRUE(RemoveTreeNoFollow(tmp));
    EXPECT_FALSE(QFileInfo::exists(tmp));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));

    // tmp itself a link: the link goes, its target stays.
    ASSERT_TRUE(QFile::link(outside, tmp));
    EXPECT_TRUE(RemoveTreeNoFollow(tmp));
    // exists() answers for the target of a link, so isSymLink is what shows whether the link
    // itself is gone.
    EXPECT_FALSE(QFileInfo(tmp).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));

    // No tmp folder: nothing to do, no failure.
    EXPECT_TRUE(RemoveTreeNoFollow(root.filePath("missing")));
}

namespace {
// A picture in memory with pixels as 0xAARRGGBB. It is opaque black unless told otherwise, so
// another value afterwards shows that a hook has painted.
struct Frame {
    int w, h;
    std::vector<uint32_t> px;
    Frame(int w_, int h_, uint32_t fill = 0xFF000000) : w(w_), h(h_), px(w_ * h_, fill) {}
    // The result points into px, so this Frame must stay alive, with px at its size, while the
    // result is in use. Rows have no padding, and PTS grows by 40000 a frame: frame 150 gets
    // 6000000.
    VideoHookFrame hook(int n) {
        VideoHookFrame f;
        f.Bits = reinterpret_cast<uint8_t*>(px.data());
        f.Width = w;
        f.Height = h;
        f.Stride = w * 4;
        f.FrameNumber = n;
        f.PTS = n * 40000;
        return f;
    }
    int count(uint32_t color) const { return int(std::count(px.begin(), px.end(), color)); }
    // The right and bottom bounds are not included, and the rectangle must lie inside the picture.
    // The loose limits also accept the softened edges of drawn text: 0xFFC81E1E (200, 30, 30)
    // counts, black does not.
    int reddish(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = px[y * w + x];
                if (((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90)
                    ++n;
            }
        return n;
    }
};
} // namespace

TEST(FrameHooks, VideoInputHook) {
    Frame f(320, 120);
    VideoHookFrame h = f.hook(1);
    VideoInputHook(h);
    EXPECT_GT(f.reddish(0, 0, 320, 60), 100); // red text at the top left
    EXPECT_EQ(f.reddish(0, 80, 320, 120), 0);
    EXPECT_FALSE(h.StopHook);
    for (uint32_t p : f.px)
        EXPECT_EQ(p >> 24, 0xFFu); // alpha stays opaque

    // At frame 550 the hook asks to be stopped and draws nothing, so all 320 * 120 pixels must
    // still be black.
    Frame g(320, 120);
    VideoHookFrame h550 = g.hook(550);
    VideoInputHook(h550);
    EXPECT_TRUE(h550.StopHook);
    EXPECT_EQ(g.count(0xFF000000), 320 * 120);
}

TEST(FrameHooks, VideoOutputHookSequence) {
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(QColor(0, 0, 255));
    struct Case {
        int frame;
        bool update, stop, changed;
    };
    // The pairs 99/100 and 149/150 pin the edges of the stretch where Update is off. At 550 and
    // 900 Update is on although the picture is untouched, so Update alone does not mean that
    // something was painted.
    const Case cases[] = {{1, true, false, true},     {99, true, false, true},
                          {100, false, false, false}, {149, false, false, false},
                          {150, true, false, true},   {250, true, false, true},
                          {550, true, true, false},   {900, true, true, false}};
    for (const Case& c : cases) {
        Frame f(200, 80);
        VideoHookFrame h = f.hook(c.frame);
        VideoOutputHook(h, icon);
        EXPECT_EQ(h.Update, c.update) << c.frame;
        EXPECT_EQ(h.StopHook, c.stop) << c.frame;
        EXPECT_EQ(f.count(0xFF000000) != 200 * 80, c.changed) << c.frame;
    }
    // Frame 300: the icon sits 10 pixels inside the bottom right corner.
    Frame f(200, 80);
    VideoHookFrame h = f.hook(300);
    VideoOutputHook(h, icon);
    // The 8x8 icon covers x 182 to 189 and y 62 to 69, so (189, 69) is its last blue pixel and
    // (191, 71) already lies in the margin.
    EXPECT_EQ(f.px[(80 - 11) * 200 + (200 - 11)], 0xFF0000FFu);
    EXPECT_EQ(f.px[(80 - 9) * 200 + (200 - 9)], 0xFF000000u);
}

TEST(FrameHooks, FlipAndMirror) {
    // 3x3 of distinct pixels, rows padded to 16 bytes.
    std::vector<uint32_t> px(4 * 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            px[y * 4 + x] = uint32_t(y * 3 + x + 1);
    auto* bits = reinterpret_cast<uint8_t*>(px.data());
    // The arguments are width, height, stride in bytes and bits per pixel; 3 pixels fill 12 of the
    // 16 bytes in a row. Flipping swaps rows 0 and 2 and leaves the middle row, 4 5 6, where it
    // is.
    FlipVertically(bits, 3, 3, 16, 32);
    EXPECT_EQ(std::vector<uint32_t>(px.begin(), px.begin() + 3), (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(px[4 * 1 + 0], 4u);
    MirrorHorizontally(bits, 3, 3, 16, 32);
    EXPECT_EQ(std::vector<uint32_t>(px.begin(), px.begin() + 3), (std::vector<uint32_t>{9, 8, 7}));
    EXPECT_EQ(px[3], 0u); // padding untouched

    uint8_t rgb[2 * 3] = {1, 2, 3, 4, 5, 6};
    // Whole pixels change places, not single bytes: {1,2,3, 4,5,6} becomes {4,5,6, 1,2,3}, which
    // keeps the colour channels in order.
    MirrorHorizontally(rgb, 2, 1, 6, 24);
    EXPECT_EQ(rgb[0], 4);
    EXPECT_EQ(rgb[5], 3);
    // A single row leaves nothing to swap, yet the 12-bit format is still refused.
    EXPECT_THROW(FlipVertically(rgb, 1, 1, 6, 12), std::runtime_error);

    // The output hook's swaps report a bitmap they cannot handle.
    VideoHookFrame f;
    f.Bits = rgb;
    f.Width = 1;
    f.Height = 1;
    f.Stride = 6;
    f.BitsPerPixel = 12;
    f.FrameNumber = 400;
    // Caught by hand because EXPECT_THROW checks the type but not the message; ADD_FAILURE covers
    // a hook that returns normally.
    try {
        VideoOutputHook(f, QImage());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unsupported pixel format");
    }
}

TEST(FrameHooks, AudioOutputHook) {
    // Interleaved stereo: the silent side changes every 5 seconds.
    struct Case {
        int64_t pts;
        int16_t left, right;
    };
    // The whole part of pts / 5000000 numbers the period: even periods silence the left side, odd
    // ones the right. 4999999 is still in period 0, 5000000 opens period 1 and 10000000 period 2.
    const Case cases[] = {{0, 0, 100}, {4999999, 0, 100}, {5000000, 100, 0}, {10000000, 0, 100}};
    for (const Case& c : cases) {
        int16_t s[8] = {100, 100, 100, 100, 100, 100, 100, 100};
        uint8_t* planes[8] = {reinterpret_cast<uint8_t*>(s)};
        // The size covers all channels together: 16 bytes here for four samples a side, and three
        // times one plane in the planar call further down.
        EXPECT_EQ(AudioOutputHook(c.pts, planes, sizeof s, 2, AV_SAMPLE_FMT_S16),
                  AudioHookResult::Applied);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s[2 * i], c.left) << c.pts;
            EXPECT_EQ(s[2 * i + 1], c.right) << c.pts;
        }
    }
    // Planar, three channels: planes 0 and 2 silenced in the first 5 seconds.
    int16_t p0[4] = {9, 9, 9, 9}, p1[4] = {9, 9, 9, 9}, p2[4] = {9, 9, 9, 9};
    uint8_t* planes[8] = {reinterpret_cast<uint8_t*>(p0), reinterpret_cast<uint8_t*>(p1),
                          reinterpret_cast<uint8_t*>(p2)};
    EXPECT_EQ(AudioOutputHook(1000, planes, 3 * sizeof p0, 3, AV_SAMPLE_FMT_S16P),
              AudioHookResult::Applied);
    // Channels alternate by index, so with three of them channel 2 is silenced together with
    // channel 0 and channel 1 is heard.
    EXPECT_EQ(p0[3], 0);
    EXPECT_EQ(p1[3], 9);
    EXPECT_EQ(p2[0], 0);

    int16_t m[4] = {5, 5, 5, 5};
    uint8_t* mono[8] = {reinterpret_cast<uint8_t*>(m)};
    EXPECT_EQ(AudioOutputHook(0, mono, sizeof m, 1, AV_SAMPLE_FMT_S16),
              AudioHookResult::IgnoreMono);
    // Mono has no second side to leave audible, so its samples must come back as they were.
    EXPECT_EQ(m[0], 5);
    // Two channels are passed this time so that the mono answer does not apply and the sample
    // format is what gets refused.
    EXPECT_EQ(AudioOutputHook(0, mono, sizeof m, 2, AV_SAMPLE_FMT_FLTP),
              AudioHookResult::UnsupportedFormat);
    EXPECT_STREQ(AudioHookMessage(AudioHookResult::IgnoreMono),
                 "Ignore mono for current audio hooking.");
    EXPECT_STREQ(AudioHookMessage(AudioHookResult::UnsupportedFormat),
                 "Unsupported sample format for current audio hooking.");
}
