// The burned-subtitle list: the tracks of the file the dialog shows, in their order among the
// subtitle streams, "不烧录" first; its choice is the setting, also a place the file lacks.

#include "DialogTestKit.h"
#include "TestMedia.h"

#include <QComboBox>

#include <fstream>

using namespace mc::test;

TEST(BurnSubtitleList, ListsTheFilesSubtitleTracksAndKeepsTheChoice) {
    TempFolder dir;
    const std::string srt = dir.file("t.srt"), film = dir.file("film.mkv");
    std::ofstream(srt) << "1\n00:00:00,100 --> 00:00:00,400\nHi\n";
    ASSERT_TRUE(runFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           "testsrc=s=160x120:d=0.5",
                           "-i",
                           srt,
                           "-i",
                           srt,
                           "-map",
                           "0",
                           "-map",
                           "1",
                           "-map",
                           "2",
                           "-metadata:s:s:0",
                           "language=chi",
                           "-metadata:s:s:1",
                           "title=Commentary",
                           "-c:v",
                           "mpeg4",
                           "-c:s",
                           "srt",
                           film}));
    mctest::DialogKit kit;
    auto* list = kit.get<QComboBox>("cboBurnSubtitle");
    mc::engine::FFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(film)) << decoder.LastErrMsg();
    kit.dialog->SetDecoder(&decoder, false);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "不烧录");
    EXPECT_EQ(list->itemText(1), "1 [chi] (文本)");
    EXPECT_EQ(list->itemText(2), "2 Commentary (文本)");
    EXPECT_EQ(kit.dialog->Settings().cboBurnSubtitle, -1);

    // The user's choice is the setting, and it reaches the filter graph.
    list->setCurrentIndex(2);
    emit list->activated(2);
    mc::ConversionSettings s = kit.dialog->Settings();
    EXPECT_EQ(s.cboBurnSubtitle, 1);
    EXPECT_NE(kit.dialog->OutputOptions().Options.find(":si=1"), std::string::npos);

    // A preset's place beyond this file's tracks is shown as missing and kept.
    s.cboBurnSubtitle = 4;
    kit.dialog->ApplySettings(s);
    EXPECT_EQ(list->count(), 6);
    EXPECT_EQ(list->currentText(), "5 (此文件没有)");
    EXPECT_EQ(kit.dialog->Settings().cboBurnSubtitle, 4);
    s.cboBurnSubtitle = -1;
    kit.dialog->ApplySettings(s);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), 0);
}
