// Output file names, numbering and the real environment's answers.

#include "ArgumentBuilder.h"
#include "FakeEnvironment.h"
#include "RealBuildEnvironment.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace mc;
namespace fs = std::filesystem;

// A name is the folder, the source's name without its extension, "_(new)" and the ending. The
// extension is cut at the last point of the file name only, so the point in "/v.2/README" cuts
// nothing. The ending ".dvd" is replaced by the TV norm and "_dvd.mpg".
TEST(OutputFileName, FolderBaseMarkerEndingAndNumbering) {
    struct Row {
        const char* name;
        const char* source;
        std::function<void(ConversionSettings&, FakeEnvironment&)> setup;
        const char* ending;
        const char* expected;
    };
    auto none = [](ConversionSettings&, FakeEnvironment&) {};
    // The folder text is put in front as it stands: "/out" and "b" give "/outb", and an empty text
    // gives a relative name. Left at its default, the output goes beside the source.
    const Row rows[] = {
        {"beside the source", "/video/holiday.avi", none, ".mp4", "/video/holiday_(new).mp4"},
        {"PSP", "/video/holiday.avi", none, "_psp.mp4", "/video/holiday_(new)_psp.mp4"},
        {"DVD PAL", "/video/holiday.avi", none, ".dvd", "/video/holiday_(new)_pal_dvd.mpg"},
        {"DVD automatic", "/v/a.avi", [](auto& s, auto&) { s.grpNorm = 0; }, ".dvd",
         "/v/a_(new)_自动_dvd.mpg"},
        {"two existing names", "/v/a.mkv",
         [](auto&, auto& e) {
             // The number goes inside the brackets and counts up from the unnumbered name:
             // "_(new)" and "_(new_1)" are taken, so "_(new_2)" is chosen.
             e.files = {"/v/a_(new).mp4", "/v/a_(new_1).mp4"};
         },
         ".mp4", "/v/a_(new_2).mp4"},
        {"existing names with overwrite", "/v/a.mkv",
         [](auto& s, auto& e) {
             e.files = {"/v/a_(new).mp4", "/v/a_(new_1).mp4"};
             // With overwriting allowed, an existing plain file no longer blocks a name, so the
             // first candidate is used.
             s.chkOverwrite.checked = true;
         },
         ".mp4", "/v/a_(new).mp4"},
        {"chosen folder", "/in/b.avi", [](auto& s, auto&) { s.edtOutPath = "/out/"; }, ".mp4",
         "/out/b_(new).mp4"},
        {"chosen folder without delimiter", "/in/b.avi",
         [](auto& s, auto&) { s.edtOutPath = "/out"; }, ".mp4", "/outb_(new).mp4"},
        {"empty folder text", "/in/b.avi", [](auto& s, auto&) { s.edtOutPath = ""; }, ".mp4",
         "b_(new).mp4"},
        {"several points", "/v/x.y.avi", none, ".mp4", "/v/x.y_(new).mp4"},
        {"no extension", "/v/README", none, ".mp4", "/v/README_(new).mp4"},
        {"point only in the folder", "/v.2/README", none, ".mp4", "/v.2/README_(new).mp4"},
        {"iPod from MP4", "/v/clip.mp4", none, "_ipod.mp4", "/v/clip_(new)_ipod.mp4"},
        {"RM20 from RM", "/v/clip.rm", none, "_rv20.rm", "/v/clip_(new)_rv20.rm"},
        {"Chinese name", "/视频/假期.avi", none, ".mp4", "/视频/假期_(new).mp4"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        FakeEnvironment e;
        r.setup(s, e);
        EXPECT_EQ(OutputFileName(s, r.source, r.ending, e, {}), r.expected);
    }
    ConversionSettings noNorm;
    // With no norm chosen, a DVD name can't be formed, and the builder throws instead of leaving
    // the norm out.
    noNorm.grpNorm = -1;
    FakeEnvironment e;
    EXPECT_THROW(OutputFileName(noNorm, "/v/a.avi", ".dvd", e, {}), BuildError);
}

TEST(OutputFileName, NamesAreUniqueWithinABatch) {
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "with overwrite" : "without overwrite");
        ConversionSettings s;
        s.chkOverwrite.checked = overwrite;
        FakeEnvironment e;
        // Only the first numbered name exists beforehand, so the two passes of the loop differ
        // from the second job on.
        e.files = {"/v/a_(new_1).mp4"};
        BatchNames batch;
        // Three sources that differ only in their extension all ask for the same output name.
        SourceFileFacts a;
        a.FileName = "/v/a.avi";
        SourceFileFacts b = a;
        b.FileName = "/v/a.mkv";
        SourceFileFacts c = a;
        c.FileName = "/v/a.mov";
        const std::string first = OutputOptions(s, a, nullptr, e, batch).FileName;
        // The caller records each name before asking for the next one. Without this the second job
        // would be given "_(new)" again, since no file of that name exists yet.
        batch.insert(first);
        const std::string second = OutputOptions(s, b, nullptr, e, batch).FileName;
        batch.insert(second);
        const std::string third = OutputOptions(s, c, nullptr, e, batch).FileName;
        EXPECT_EQ(first, "/v/a_(new).mp4");
        // The existing "_(new_1)" is skipped unless overwriting is allowed.
        EXPECT_EQ(second, overwrite ? "/v/a_(new_1).mp4" : "/v/a_(new_2).mp4");
        // Names given within the batch are skipped even with overwriting; otherwise one job would
        // replace the result of another.
        EXPECT_EQ(third, overwrite ? "/v/a_(new_2).mp4" : "/v/a_(new_3).mp4");
    }
}

// Names that are taken although no job of the batch was given them: anything at the name that
// is not a plain file, and with chkOverwrite a file that is a source of the batch or one of its
// names under another name.
TEST(OutputFileName, TakenNamesAreSkipped) {
    struct Row {
        const char* name;
        bool overwrite;
        std::set<std::string> files, others;
        std::map<std::string, std::string> aliases;
        // Holds the sources of the batch as well as the output names already given; neither may be
        // chosen.
        BatchNames batch;
        const char* expected;
    };
    // In the alias rows the candidate differs in spelling from every source, so comparing texts
    // isn't enough and SameFile has to decide. The row for the source itself has an empty batch,
    // which shows that the source is checked even when it isn't listed. The last row is the
    // counterpart: an unrelated file may be replaced.
    const Row rows[] = {
        {"folder, link, FIFO or socket at the name",
         false,
         {},
         {"/v/x_(new).mp4"},
         {},
         {},
         "/v/x_(new_1).mp4"},
        {"... also with overwrite", true, {}, {"/v/x_(new).mp4"}, {}, {}, "/v/x_(new_1).mp4"},
        {"entries at two names",
         true,
         {},
         {"/v/x_(new).mp4", "/v/x_(new_1).mp4"},
         {},
         {},
         "/v/x_(new_2).mp4"},
        {"a later source of the batch, with overwrite",
         true,
         {"/v/x_(new).mp4"},
         {},
         {},
         {"/v/x.mp4", "/v/x_(new).mp4"},
         "/v/x_(new_1).mp4"},
        {"a source of the batch under another name, with overwrite",
         true,
         {"/v/x_(new).mp4", "/w/y.mp4"},
         {},
         {{"/w/y.mp4", "/v/x_(new).mp4"}},
         {"/w/y.mp4"},
         "/v/x_(new_1).mp4"},
        {"the source itself under another name, with overwrite",
         true,
         {"/v/x.mp4", "/v/x_(new).mp4"},
         {},
         {{"/v/x_(new).mp4", "/v/x.mp4"}},
         {},
         "/v/x_(new_1).mp4"},
        {"an earlier job's output, with overwrite",
         true,
         {},
         {},
         {},
         {"/v/x_(new).mp4"},
         "/v/x_(new_1).mp4"},
        {"any other file, with overwrite",
         true,
         {"/v/x_(new).mp4"},
         {},
         {},
         {"/v/x.mp4"},
         "/v/x_(new).mp4"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        s.chkOverwrite.checked = r.overwrite;
        FakeEnvironment e;
        e.files = r.files;
        e.others = r.others;
        e.aliases = r.aliases;
        // The source stays the same for every row, so only the environment, the batch and the
        // overwrite setting decide the name.
        EXPECT_EQ(OutputFileName(s, "/v/x.mp4", ".mp4", e, r.batch), r.expected);
    }
}

// Names that can never become free end the naming with an error instead of trying for ever.
TEST(OutputFileName, NamesThatCanNeverBeFreeAreRefused) {
    // Every name is taken; after far more tries than the naming may make, the test gives up.
    struct AllTaken : FakeEnvironment {
        // Mutable because EntryAt is const but has to count its calls.
        mutable long tries = 0;
        mc::EntryKind EntryAt(const std::string&) const override {
            // Turns endless numbering into a failed test instead of a hang. It isn't a BuildError,
            // so the second handler below reports it.
            if (++tries > 300000)
                throw std::runtime_error("the numbering does not end");
            return mc::EntryKind::Other;
        }
    };
    struct Row {
        const char* name;
        // A std::string, because a C string would end at the NUL that two of the rows need.
        std::string outPath;
        bool allTaken;
        const char* message;
    };
    // The length 4 keeps the NUL inside the text: slash, NUL, x, slash. The second row shows that
    // the NUL is reported even when no name is free, so the folder's fault isn't hidden behind the
    // numbering error.
    const Row rows[] = {
        {"NUL in the output folder", std::string("/\0x/", 4), false, "NUL character"},
        {"NUL in the output folder, every name taken", std::string("/\0x/", 4), true,
         "NUL character"},
        {"every numbered name taken", "/v/", true, "No free output name"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ConversionSettings s;
        s.edtOutPath = r.outPath;
        FakeEnvironment plain;
        AllTaken taken;
        // Bound by reference, so AllTaken's own EntryAt is still the one called.
        const FakeEnvironment& e = r.allTaken ? taken : plain;
        try {
            const std::string name = OutputFileName(s, "/v/x.mp4", ".mp4", e, {});
            ADD_FAILURE() << "named " << name;
        } catch (const BuildError& error) {
            // The error must also say the right reason; a BuildError with another message fails
            // the row.
            EXPECT_NE(std::string(error.what()).find(r.message), std::string::npos) << error.what();
        } catch (const std::exception& other) {
            ADD_FAILURE() << other.what();
        }
    }
}

// The same rules on real entries of a folder: nothing is followed, nothing but a plain file of no
// source is ever chosen.
TEST(OutputFileName, RealEntriesAtTheNameAreTaken) {
    const mc::test::TempFolder folder;
    const fs::path& dir = folder.path();
    const std::string d = dir.string() + "/";
    auto touch = [&](const std::string& name) { std::ofstream(d + name) << "x"; };
    touch("target.txt");
    // A link to nothing looks absent to a test that follows links, yet writing to it would create
    // the file it points to.
    fs::create_symlink(d + "gone", d + "a_(new).mp4");
    fs::create_symlink(d + "target.txt", d + "b_(new).mp4");
    fs::create_directory(d + "c_(new).mp4");
    ASSERT_EQ(mkfifo((d + "f_(new).mp4").c_str(), 0600), 0);
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = d + "s_(new).mp4";
        // The socket address has a fixed-size path field. Strictly less leaves room for the
        // closing NUL that strcpy writes.
        ASSERT_LT(path.size(), sizeof(addr.sun_path));
        std::strcpy(addr.sun_path, path.c_str());
        // Binding is what creates the entry in the folder; it stays there after the descriptor is
        // closed.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        close(fd);
    }
    touch("h.mp4");
    // Two names for one file: replacing the second would destroy the source h.mp4 while it is
    // being read.
    fs::create_hard_link(d + "h.mp4", d + "h_(new).mp4");
    touch("p_(new).mp4");

    struct Row {
        const char* source;
        bool overwrite;
        const char* expected;
    };
    // Naming only looks and creates nothing, so the rows can share one folder and run in any
    // order.
    const Row rows[] = {
        {"a.avi", false, "a_(new_1).mp4"}, // dangling link: never created through
        {"a.avi", true, "a_(new_1).mp4"},  //
        {"b.avi", true, "b_(new_1).mp4"},  // link to a file: never replaced
        {"c.avi", false, "c_(new_1).mp4"}, // folder: the next name, not "Is a directory"
        {"c.avi", true, "c_(new_1).mp4"},  //
        {"f.avi", true, "f_(new_1).mp4"},  // FIFO
        {"s.avi", true, "s_(new_1).mp4"},  // socket
        {"h.mp4", true, "h_(new_1).mp4"},  // hard link of the source
        {"p.avi", true, "p_(new).mp4"},    // a plain file the user allowed to replace
        {"p.avi", false, "p_(new_1).mp4"}, //
    };
    RealBuildEnvironment env;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.source) + (r.overwrite ? " with overwrite" : ""));
        ConversionSettings s;
        s.chkOverwrite.checked = r.overwrite;
        // The source is also passed as the batch, as it would be for a single job. Most of these
        // sources don't exist on disk, which doesn't hinder the naming.
        EXPECT_EQ(OutputFileName(s, d + r.source, ".mp4", env, {d + r.source}), d + r.expected);
    }
    EXPECT_EQ(env.EntryAt(d + "target.txt"), EntryKind::RegularFile);
    EXPECT_EQ(env.EntryAt(d + "missing"), EntryKind::None);
    // A missing parent folder counts as no entry, not as an error.
    EXPECT_EQ(env.EntryAt(d + "missing/deeper"), EntryKind::None);
    // SameFile follows links, while EntryAt looks at the link itself; that is why the link is
    // taken as a name and yet is the same file as its target.
    EXPECT_TRUE(env.SameFile(d + "target.txt", d + "b_(new).mp4"));
    EXPECT_TRUE(env.SameFile(d + "h.mp4", d + "h_(new).mp4"));
    EXPECT_FALSE(env.SameFile(d + "h.mp4", d + "target.txt"));
    // A file that doesn't exist isn't the same as anything, not even under an identical path.
    EXPECT_FALSE(env.SameFile(d + "missing", d + "missing"));
}

TEST(RealBuildEnvironment, AnswersFromTheSystem) {
    RealBuildEnvironment env;
    EXPECT_GE(env.LogicalProcessorCount(), 1);
    EXPECT_TRUE(env.EncoderExists("mpeg4"));
    EXPECT_TRUE(env.EncoderExists("aac"));
    EXPECT_FALSE(env.EncoderExists("no_such_encoder"));

    const mc::test::TempFolder folder;
    const fs::path& dir = folder.path();
    std::ofstream(dir / "file.txt") << "x";
    fs::create_directory(dir / "folder");
    // FileExists follows links: one to a file counts as a file, while a dangling one and a folder
    // don't.
    fs::create_symlink(dir / "file.txt", dir / "link");
    fs::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_TRUE(env.FileExists((dir / "file.txt").string()));
    EXPECT_TRUE(env.FileExists((dir / "link").string()));
    EXPECT_FALSE(env.FileExists((dir / "folder").string()));
    EXPECT_FALSE(env.FileExists((dir / "dangling").string()));
    EXPECT_FALSE(env.FileExists((dir / "missing").string()));

    // A font with Chinese glyphs is installed with the program's packages.
    const std::string font = env.DrawTextFontFile();
    // Stops here when there is no font, since the checks below need a path.
    ASSERT_FALSE(font.empty());
    EXPECT_TRUE(fs::is_regular_file(font)) << font;
    // Asking again must give the same font, so that texts in one batch don't change their look.
    EXPECT_EQ(env.DrawTextFontFile(), font);
}
