// The media files of a folder tree: name order, hidden entries, other kinds of files, links out
// of the folder, loops and files reached twice, the limit, and where a kept tree puts outputs.
#include "MediaFolder.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mc::settings;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

} // namespace

TEST(MediaFolder, TheTreeInNameOrderWithoutHiddenFilesLinksOutOrLoops) {
    mc::test::TempFolder t;
    const fs::path root = t.path() / "tree", outside = t.path() / "outside";
    for (const char* f : {"b.mp4", "a.MKV", ".hidden.mp4", ".cache/x.mp4", "notes.txt", "sub/c.mp3",
                          "sub/deep/d.wav", "sub/deep/e.TS", "z/f.flac"})
        touch(root / f);
    touch(outside / "g.mp4");
    fs::create_directory_symlink(root, root / "loop");                // the folder itself
    fs::create_directory_symlink(root / "sub", root / "sub/deep/up"); // a folder above
    fs::create_directory_symlink(outside, root / "out");              // out of the folder
    fs::create_symlink(outside / "g.mp4", root / "linked.mp4");       // a file out of it
    fs::create_symlink(root / "b.mp4", root / "sub/again.mp4");       // a file reached twice
    fs::create_directory_symlink(root / "z", root / "sub/zz");        // a folder inside: once
    fs::create_symlink(root / "missing.mp4", root / "dangling.mp4");

    const FolderWalk w = WalkMediaFolder(root.string() + "/", 100);
    std::vector<std::string> got;
    for (const FolderFile& f : w.Files)
        got.push_back(fs::path(f.Path).lexically_relative(root).string() + " in '" +
                      f.RelativeFolder + "'");
    EXPECT_EQ(got, (std::vector<std::string>{"a.MKV in ''", "b.mp4 in ''", "sub/c.mp3 in 'sub/'",
                                             "sub/deep/d.wav in 'sub/deep/'",
                                             "sub/deep/e.TS in 'sub/deep/'",
                                             "sub/zz/f.flac in 'sub/zz/'"}));
    EXPECT_FALSE(w.Truncated);

    const struct {
        size_t limit;
        size_t files;
        bool truncated;
    } limits[] = {{2, 2, true}, {6, 6, false}, {0, 0, true}};
    for (const auto& l : limits) {
        const FolderWalk lw = WalkMediaFolder(root.string(), l.limit);
        EXPECT_EQ(lw.Files.size(), l.files) << l.limit;
        EXPECT_EQ(lw.Truncated, l.truncated) << l.limit;
    }
    EXPECT_TRUE(WalkMediaFolder((root / "a.MKV").string(), 10).Files.empty()); // not a folder
    EXPECT_TRUE(WalkMediaFolder((t.path() / "none").string(), 10).Files.empty());
}

TEST(MediaFolder, KindsOfFilesAndOutputsInTheTree) {
    const struct {
        const char* name;
        bool media;
    } names[] = {{"a.mp4", true}, {"A.WEBM", true}, {"b.tar.mp3", true},   {"c.txt", false},
                 {"mp4", false},  {".mp4", false},  {"d.mp4.part", false}, {"e.Opus", true}};
    for (const auto& n : names)
        EXPECT_EQ(IsMediaFileName(n.name), n.media) << n.name;

    EXPECT_EQ(OutputInTree("/o/x_(new).mp4", "a/b/"), "/o/a/b/x_(new).mp4");
    EXPECT_EQ(OutputInTree("/o/x.mp4", ""), "/o/x.mp4");
    EXPECT_EQ(OutputInTree("x.mp4", "a/"), "a/x.mp4");
}
