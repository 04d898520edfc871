#include "AmvArguments.h"
#include "ConverterLocator.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace amv;

TEST(AmvArguments, ListIsTheFixedAmvLineWithBlockSizeAndWholePaths) {
    const QString source = QStringLiteral("/v/it's a \"clip\"; $HOME.mp4");
    const QStringList expected = {"-i",      source,  "-y",          "-vcodec", "amv",
                                  "-qmin",   "3",     "-qmax",       "3",       "-s",
                                  "224x176", "-r",    "10",          "-ac",     "1",
                                  "-ar",     "22050", "-block_size", "2205",    source + ".amv"};
    EXPECT_EQ(amvArguments(source, QStringLiteral("224x176")), expected);
}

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
    const auto place = [&](const QString& folder, bool executable) {
        const QString path = dir.filePath(folder + "/ffmpeg");
        ASSERT_TRUE(amvtest::writeFile(path, "#!/bin/sh\n"));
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
    ASSERT_TRUE(QDir::setCurrent(r));
    for (const auto& c : cases)
        EXPECT_EQ(findConverter(c.programDir, c.path), c.expected) << qPrintable(c.path);
    QDir::setCurrent(previous);
}
