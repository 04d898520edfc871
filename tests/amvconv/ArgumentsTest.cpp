/*
 * Checks how a conversion is put together, from finding ffmpeg and probing the source for sound to
 * the argument list and the output name. Most tests are tables over functions that take plain
 * values. The real-clip test runs the whole chain, with findConverter and findProbeBeside
 * supplying the programs, probeAudio judging the clips and amvArguments driving a conversion that
 * ffprobe then inspects. It needs ffmpeg on PATH with ffprobe beside it, and the cancel test needs
 * a POSIX shell.
 */
#include "AmvArguments.h"
#include "AudioProbe.h"
#include "ConverterLocator.h"
#include "RunProgram.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace amv;

// A source with sound gets the fixed AMV line; one without gets a silent track as its second
// input, cut to the length of the video.
TEST(AmvArguments, ListIsTheFixedAmvLineWithASilentTrackOnlyWhenThereIsNoSound) {
    // Quotes, a semicolon and a dollar sign must arrive as one unchanged list element. The
    // arguments are compared one by one, so added quoting or a split at a space would show.
    const QString source = QStringLiteral("/v/it's a \"clip\"; $HOME.mp4");
    // The sound and frame rates are tied together: 22050 samples a second at 10 frames a second
    // make 2205 samples a frame, the value given to -block_size.
    const QStringList line = {"-y", "-vcodec", "amv",     "-qmin",       "3",    "-qmax",
                              "3",  "-s",      "224x176", "-r",          "10",   "-ac",
                              "1",  "-ar",     "22050",   "-block_size", "2205", source + ".amv"};
    // Position matters to ffmpeg, where an option applies to the file named after it: "-f lavfi"
    // must stand directly before the silent input, and the output options after both inputs.
    // anullsrc has no end of its own, so without -shortest the conversion would not stop with the
    // video.
    const struct {
        const char* name;
        bool silent;
        QStringList expected;
    } rows[] = {
        {"with sound", false, QStringList{"-i", source} + line},
        {"without sound", true,
         QStringList{"-i", source, "-f", "lavfi", "-i",
                     "anullsrc=channel_layout=mono:sample_rate=22050", "-shortest"} +
             line},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(amvArguments(source, QStringLiteral("224x176"), r.silent), r.expected);
    }
    // Leaving out the third argument must mean a source with sound.
    EXPECT_EQ(amvArguments(source, QStringLiteral("224x176")), rows[0].expected);
}

TEST(AudioProbe, AnswersOfFfprobe) {
    // Output counts only after a normal exit with code 0, so "1" printed along with exit code 1 is
    // still Unknown. After a good exit, a lone line break means no audio just as empty output
    // does.
    const struct {
        bool normalExit;
        int exitCode;
        QByteArray output;
        AudioPresence expected;
    } rows[] = {
        {true, 0, "1\n", AudioPresence::HasAudio},
        {true, 0, "1\n2\n", AudioPresence::HasAudio},
        {true, 0, "", AudioPresence::NoAudio},
        {true, 0, "\n", AudioPresence::NoAudio},
        {true, 1, "", AudioPresence::Unknown}, // not a media file
        {true, 1, "1\n", AudioPresence::Unknown},
        {false, 0, "", AudioPresence::Unknown}, // crashed or killed
    };
    for (const auto& r : rows)
        EXPECT_EQ(audioPresenceFrom(r.normalExit, r.exitCode, r.output), r.expected)
            << r.exitCode << " " << r.output.constData();
    // A file name that starts with a dash must directly follow -i, where ffprobe takes it as the
    // value and not as another option.
    const QStringList args = audioProbeArguments(QStringLiteral("-x.mp4"));
    ASSERT_GE(args.size(), 2);
    EXPECT_EQ(args.mid(args.size() - 2), QStringList({"-i", "-x.mp4"}));
}

// The probe and the silent track on real files: a clip without sound converts to an AMV file
// with a video and an audio stream of the same number of frames.
TEST(AudioProbe, RealClipsWithAndWithoutSound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ffmpeg = findConverter({}, qEnvironmentVariable("PATH"));
    const QString ffprobe = findProbeBeside(ffmpeg);
    ASSERT_FALSE(ffprobe.isEmpty()) << "ffprobe must be installed beside ffmpeg";
    const QString withSound = dir.filePath("sound.mp4"), silent = dir.filePath("silent.mp4");
    ASSERT_TRUE(amvtest::makeClip(withSound, true));
    ASSERT_TRUE(amvtest::makeClip(silent, false));
    // The cancel callback for probes that should run to their end.
    const auto never = [] { return false; };
    EXPECT_EQ(probeAudio(ffprobe, withSound, never), AudioPresence::HasAudio);
    EXPECT_EQ(probeAudio(ffprobe, silent, never), AudioPresence::NoAudio);
    // A failed probe must stay distinct from a clip without sound: a file that is no video, a
    // missing ffprobe path and a cancel from the first call on each give Unknown, not NoAudio.
    ASSERT_TRUE(mc::test::writeFile(dir.filePath("text.mp4"), "not a video"));
    EXPECT_EQ(probeAudio(ffprobe, dir.filePath("text.mp4"), never), AudioPresence::Unknown);
    EXPECT_EQ(probeAudio(QString(), silent, never), AudioPresence::Unknown);
    EXPECT_EQ(probeAudio(ffprobe, silent, [] { return true; }), AudioPresence::Unknown);

    const mc::test::ProgramResult converted = mc::test::runProgram(
        ffmpeg.toStdString(),
        mc::test::toStdStrings(QStringList{"-nostdin", "-v", "error"} +
                               amvArguments(silent, QStringLiteral("128x96"), true)));
    ASSERT_EQ(converted.status, 0) << converted.err;
    // csv=p=0 drops the section name, leaving one "codec,count" line per stream. Ten packets at 10
    // frames a second are one second of video; the equal audio count shows that the endless silent
    // input was cut to that length.
    const mc::test::ProgramResult packets = mc::test::runProgram(
        ffprobe.toStdString(),
        {"-v", "error", "-count_packets", "-show_entries", "stream=codec_name,nb_read_packets",
         "-of", "csv=p=0", amvOutputPath(silent).toStdString()});
    ASSERT_EQ(packets.status, 0) << packets.err;
    EXPECT_EQ(packets.out, "amv,10\nadpcm_ima_amv,10\n");
}

// A cancel ends the probe as Unknown however early it comes: before ffprobe starts (it is not
// started at all) or while it runs (it is killed). The stand-in for ffprobe marks that it ran,
// then answers "has sound" after a while.
TEST(AudioProbe, ACancelEndsTheProbeAsUnknown) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The script touches the mark before it sleeps, so a start is recorded even if the script is
    // killed later. Its 20 seconds exceed the 10 second limit below, so a probe that waited for
    // the answer would fail on time as well as on result.
    const QString probe = dir.filePath("ffprobe"), mark = dir.filePath("ran");
    ASSERT_TRUE(mc::test::writeFile(
        probe, QByteArray("#!/bin/sh\ntouch '") + mark.toUtf8() + "'\nsleep 20\necho 1\n"));
    // The given set replaces the old permissions, and the shell must be able to read the script as
    // well as execute it.
    ASSERT_TRUE(QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner));
    const struct {
        const char* name;
        int cancelFromCall; // cancelled() answers true from this call on (1 = the first)
        bool mayStart;
    } rows[] = {
        {"cancelled before the start", 1, false},
        {"cancelled while ffprobe runs", 2, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row must see only the mark of its own run.
        QFile::remove(mark);
        int calls = 0;
        // With cancelFromCall 2 the first call answers false, which lets the program start, and
        // the second answers true.
        const auto cancelled = [&] { return ++calls >= r.cancelFromCall; };
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(probeAudio(probe, dir.filePath("any.mp4"), cancelled), AudioPresence::Unknown);
        EXPECT_LT(clock.elapsed(), 10000) << "the cancel did not end the probe";
        // The second row does not demand the mark, since the kill may come before the script
        // reaches its touch.
        if (!r.mayStart) {
            EXPECT_FALSE(QFile::exists(mark)) << "ffprobe was started after the cancel";
        }
    }
}

// Appending instead of replacing the extension keeps clip.mp4 and clip.mkv from sharing one
// output, and keeps an .amv source from being its own output.
TEST(AmvArguments, OutputKeepsTheSourceExtension) {
    const struct {
        const char* source;
        const char* output;
    } cases[] = {
        {"/v/clip.mp4", "/v/clip.mp4.amv"},
        {"/v/clip", "/v/clip.amv"},
        {"/v/old.amv", "/v/old.amv.amv"},
        {"/v/视频 1.MKV", "/v/视频 1.MKV.amv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(amvOutputPath(QString::fromUtf8(c.source)), QString::fromUtf8(c.output))
            << c.source;
}

// The port is kept along with scheme and host, while the setting's own path and query are dropped.
// A setting that yields no address gives an empty URL.
TEST(AmvArguments, WebPageTakesSchemeAndHostOfTheSetting) {
    const struct {
        const char* setting;
        const char* page;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"not an address", ""},
        {"https://example.com", "https://example.com/inad/?amv"},
        {"http://example.com:8080/some/page?x=1", "http://example.com:8080/inad/?amv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(amvWebPageUrl(QString::fromUtf8(c.setting)).toString(), QString::fromUtf8(c.page))
            << c.setting;
}

TEST(ConverterLocator, PrefersTheProgramFolderThenPathAndSkipsWhatCannotRun) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    for (const char* sub : {"app", "appnoexec", "bin1", "bin2", "empty"})
        ASSERT_TRUE(dir.mkdir(sub));
    // An ASSERT inside the lambda returns from the lambda alone, so a failed setup is reported but
    // the test body carries on.
    const auto place = [&](const QString& folder, bool executable) {
        const QString path = dir.filePath(folder + "/ffmpeg");
        ASSERT_TRUE(mc::test::writeFile(path, "#!/bin/sh\n"));
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            perms |= QFile::ExeOwner;
        ASSERT_TRUE(QFile::setPermissions(path, perms));
    };
    place("app", true);
    place("appnoexec", false);
    place("bin1", false);
    place("bin2", true);
    ASSERT_TRUE(dir.mkdir("bin3"));
    ASSERT_TRUE(dir.mkdir("bin3/ffmpeg")); // a folder named ffmpeg does not count

    const QString r = root.path();
    // A program folder with a runnable ffmpeg wins over PATH. A file without execute permission, a
    // folder of that name and an empty entry between colons are passed over, and a trailing slash
    // must not be doubled in the result.
    const struct {
        QString programDir;
        QString path;
        QString expected;
    } cases[] = {
        {r + "/app", r + "/bin2", r + "/app/ffmpeg"},
        {r + "/appnoexec", r + "/bin1:" + r + "/bin2", r + "/bin2/ffmpeg"},
        {r + "/empty", r + "/bin3::" + r + "/bin2", r + "/bin2/ffmpeg"},
        {r + "/empty", r + "/bin1", QString()},
        {r + "/empty", QString(), QString()},
        {QString(), r + "/bin2/", r + "/bin2/ffmpeg"},
        // A relative PATH entry would find bin2/ffmpeg from the current folder; it must not.
        {r + "/empty", "bin2", QString()},
    };
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back after the loop. The loop
    // uses EXPECT, which does not return early, so a mismatch cannot skip that step.
    ASSERT_TRUE(QDir::setCurrent(r));
    for (const auto& c : cases)
        EXPECT_EQ(findConverter(c.programDir, c.path), c.expected) << qPrintable(c.path);
    QDir::setCurrent(previous);
}
