// The option dialog without a decoder: its controls, enabling rules, reset buttons, custom frame
// sizes, output folder, OK and save-as with the preset file, and the optical-drive refusals.

#include "DialogTestKit.h"

#include "PresetStore.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace mctest;
using nlohmann::ordered_json;

namespace {

// Reads the whole preset file and drops its three-byte UTF-8 mark before parsing. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value. A file that did not
// open leaves no bytes, and parsing those throws, so the calling test fails as well. ordered_json
// keeps the key order, so comparing two documents also compares the order of their members.
ordered_json ReadPresetFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return ordered_json::parse(bytes.mid(3).toStdString());
}

// Walks the "list" array and returns the first entry with that key, or null. An entry without a
// key counts as having an empty one. The pointer leads into `doc`, so it must not outlive the
// document. `doc` must have a "list" member, since reading a const document does not add one.
const ordered_json* FindPreset(const ordered_json& doc, const std::string& key) {
    for (const auto& p : doc["list"])
        if (p.value("key", "") == key)
            return &p;
    return nullptr;
}

// Hands the box a focus-out event directly, so its leave check runs even in a dialog that was not
// shown and has no real focus. sendEvent delivers before it returns and takes no ownership, which
// lets the event live on the stack.
void LeaveBox(QLineEdit* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
}

} // namespace

TEST(OptionDialog, EveryControlHasItsNameAndText) {
    DialogKit kit;
    EXPECT_EQ(kit.dialog->windowTitle(), "输出选项");

    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"btnAddCboFrameSize", "添加自定义尺寸"},
        {"btnBrightness", "重置"},
        {"btnSaturation", "重置"},
        {"btnHue", "重置"},
        {"btn1", "添加水印"},
        {"btnOutPath", "打开..."},
        {"btn2", "另存为..."},
        {"btnOk", "确定"},
        {"btnCancel", "关闭"},
        {"btnStartTime", "设置开始点"},
        {"btnEndTime", "设置结束点"},
        {"btnNextFrame", "下一帧"}};
    // A name that finds no control skips its text comparison, so one missing button does not end
    // the test with a null pointer and the others are still compared.
    for (const auto& [name, text] : buttons)
        if (auto* b = kit.button(name)) {
            EXPECT_EQ(b->text(), QString(text)) << name;
        }

    const std::vector<std::pair<const char*, const char*>> checks = {
        {"chkAudioVolume", "调节音量"},
        {"chkCrop", "裁剪"},
        {"chkPad", "描边"},
        {"chkVertFlip", "垂直翻转"},
        {"chkHoriFlip", "水平翻转"},
        {"chkNegate", "反面"},
        {"chkDeinterlace", "反交错"},
        {"chkRotate", "旋转："},
        {"chkBrightness", "亮度"},
        {"chkSaturation", "饱和度"},
        {"chkHue", "色调"},
        {"chkOverwrite", "覆盖已存在文件"},
        {"chkCutClip", "截取剪切"}};
    for (const auto& [name, text] : checks)
        if (auto* c = kit.check(name)) {
            EXPECT_EQ(c->text(), QString(text)) << name;
        }

    const std::vector<std::pair<const char*, const char*>> groups = {
        {"grpAVFileInfo", "文件信息"},
        {"grpFormats", "输出格式"},
        {"grpNorm", "制式(VCD/SVCD/DVD)"},
        {"grpAudioChannels", "音频"},
        {"grpAudioSampleRate", "音频采样率 (Hz)"},
        {"grpAudioVolume", "音量"},
        {"grpFrameRate", "帧率 (FPS)"},
        {"grpFrameSize", "视频尺寸"},
        {"grpCustomFrameSize", "自定义视频尺寸(宽X高)-用偶数"},
        {"grpAspectRatio", "宽高比"},
        {"grpBitRate", "比特率 (Kbps)-调节清晰度"},
        {"grpPadCrop", "裁剪和描边"},
        {"grpCutClip", "截取视频 (秒)"},
        {"grpAudioCodec", "音频编码器"},
        {"grpVideoCodec", "视频编码器"},
        {"grpVideoFilter", "视频特效"}};
    for (const auto& [name, text] : groups)
        if (auto* g = kit.get<QGroupBox>(name)) {
            EXPECT_EQ(g->title(), QString(text)) << name;
        }

    const std::vector<std::pair<const char*, const char*>> labels = {
        {"lblX", "X"},
        {"lblAudioBitRate", "音频比特率"},
        {"lblVideoBitRate", "*0为保持原样接近原始视频比特率"},
        {"lblMuxing", "Muxing"},
        {"lblOutPath", "输出文件夹"},
        {"lblPTS", "00:00:00.000"}};
    for (const auto& [name, text] : labels)
        if (auto* l = kit.get<QLabel>(name)) {
            EXPECT_EQ(l->text(), QString(text)) << name;
        }

    // Radio groups carry their items in order.
    auto* formats = kit.get<QGroupBox>("grpFormats");
    // The group is dereferenced on the next line, so a missing one has to end the test here.
    ASSERT_NE(formats, nullptr);
    EXPECT_EQ(formats->findChildren<QRadioButton*>().size(), 23);
    // The number in a radio button's object name is its item index, the same number the settings
    // store: another test sets grpFormats to 20 and finds grpFormats_20 checked. A fresh dialog
    // therefore stands at format 7.
    EXPECT_TRUE(kit.dialog->findChild<QRadioButton*>("grpFormats_7")->isChecked());
    EXPECT_EQ(kit.dialog->findChild<QRadioButton*>("grpFormats_7")->text(), "MP4");
    // The built-in sizes take indexes 0 to 31, so the first custom size lands at 32. The
    // round-trip and custom-size tests count on this number; adding a built-in size means changing
    // them too.
    EXPECT_EQ(kit.get<QComboBox>("cboFrameSize")->count(), 32);
    // An index of -1 means that no size is chosen in a fresh dialog.
    EXPECT_EQ(kit.get<QComboBox>("cboFrameSize")->currentIndex(), -1);
    EXPECT_EQ(kit.get<QComboBox>("ComboSpeed")->currentText(), "ultrafast");
    EXPECT_EQ(kit.edit("edtAudioVolume")->toolTip(), "256=normal");
    EXPECT_EQ(kit.get<QWidget>("Image1")->toolTip(),
              "Click to view current picture in actual size");
    EXPECT_EQ(kit.edit("edtOutPath")->text(), "<和原文件相同的目录>");
    EXPECT_TRUE(kit.edit("edtOutPath")->isReadOnly());
    EXPECT_EQ(kit.edit("edtStartTime")->text(), "N/A");
    EXPECT_EQ(kit.edit("edtEndTime")->text(), "N/A");
    EXPECT_TRUE(kit.button("btnOk")->isDefault());
    EXPECT_TRUE(kit.get<QPlainTextEdit>("mmoAVFileInfo")->isReadOnly());

    // Shown and hidden controls.
    kit.dialog->show();
    // These controls exist, and the settings still read and write them, but the user does not see
    // them. isVisibleTo asks whether a control would show once the dialog does, so the answer
    // depends on the control and its parents, not on the screen.
    for (const char* hidden : {"chkVideoInputHook", "chkVideoOutputHook", "chkAudioHook",
                               "chkWaterMark", "EditWaterPicPath", "ComboWaterPosition"})
        if (auto* w = kit.get<QWidget>(hidden)) {
            EXPECT_FALSE(w->isVisibleTo(kit.dialog.get())) << hidden;
        }
    EXPECT_TRUE(kit.get<QWidget>("TrackBar1")->isVisibleTo(kit.dialog.get()));
    // With no file loaded the track bar is shown but cannot be moved, and the cut box below is
    // disabled in the same way.
    EXPECT_FALSE(kit.get<QWidget>("TrackBar1")->isEnabled());
    EXPECT_FALSE(kit.check("chkCutClip")->isEnabled());
    kit.dialog->reject();
}

TEST(OptionDialog, NothingIsClippedOrOverlapping) {
    DialogKit kit;
    kit.dialog->show();
    // Layout work is partly done through posted events, so they are run before any size is read.
    QApplication::processEvents();
    // No window larger than a common laptop screen.
    EXPECT_LE(kit.dialog->width(), 1280);
    EXPECT_LE(kit.dialog->height(), 760);
    // At the designed size and enlarged.
    for (const QSize grow : {QSize(0, 0), QSize(420, 260), QSize(30, 300)}) {
        // Puts the growth, such as "420x260", into each failure message of this pass, since the
        // same widget names come up in all three passes.
        SCOPED_TRACE(std::to_string(grow.width()) + "x" + std::to_string(grow.height()));
        // Growth is added to the minimum size, so the first pass tests the dialog at its tightest.
        // The last pass grows mostly in height, to catch a layout that only holds when both
        // directions grow together.
        kit.dialog->resize(kit.dialog->minimumSize() + grow);
        QApplication::processEvents();
        const auto widgets = kit.dialog->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            // Hidden widgets are skipped because their geometry need not have been laid out. The
            // scroll area's viewport is an inner Qt widget placed by its owner, not by the
            // dialog's layout.
            if (!w->isVisibleTo(kit.dialog.get()) || w->objectName() == "qt_scrollarea_viewport")
                continue;
            // Texts fit: a widget is at least as large as its smallest readable size.
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)) {
                // For buttons and labels the minimum size hint follows from the text and font, so
                // a widget smaller than the hint would cut its text.
                const QSize min = w->minimumSizeHint();
                EXPECT_GE(w->width(), min.width()) << w->objectName().toStdString();
                EXPECT_GE(w->height(), min.height()) << w->objectName().toStdString();
            }
            // Inside its parent, and not on top of a sibling.
            if (w->parentWidget() && !w->isWindow()) {
                // A child's geometry is given in its parent's coordinates and the parent's rect
                // starts at 0,0, so the two compare directly. A separate window has screen
                // coordinates instead, which is why windows are left out.
                EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                    << w->objectName().toStdString();
            }
        }
        // findChildren does not return the dialog itself, so it is appended; otherwise overlaps
        // between its direct children would go unnoticed.
        for (QWidget* parent : widgets + QList<QWidget*>{kit.dialog.get()}) {
            QList<QWidget*> kids;
            // children() gives direct children only, which are the true siblings, and it also
            // lists layouts and other plain objects, which the cast removes. Scroll bars and Qt's
            // own "qt_" helpers are left out as inner parts of a control.
            for (QObject* o : parent->children())
                if (auto* k = qobject_cast<QWidget*>(o);
                    k && k->isVisibleTo(kit.dialog.get()) && !k->isWindow() &&
                    !qobject_cast<QScrollBar*>(k) && k->objectName() != "qt_scrollarea_viewport" &&
                    !k->objectName().startsWith("qt_"))
                    kids << k;
            // Starting j after i compares each pair once and keeps a widget from being compared
            // with itself. Widgets that merely touch along an edge do not intersect, so they pass.
            for (int i = 0; i < kids.size(); ++i)
                for (int j = i + 1; j < kids.size(); ++j)
                    EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                        << kids[i]->objectName().toStdString() << " / "
                        << kids[j]->objectName().toStdString();
        }
    }
    kit.dialog->reject();
}

TEST(OptionDialog, EnablingRulesFollowTheirCheckBox) {
    DialogKit kit;
    const std::vector<std::pair<const char*, std::vector<const char*>>> rules = {
        {"chkAudioVolume", {"edtAudioVolume"}},
        {"chkCrop", {"edtCropLeft", "edtCropRight", "edtCropTop", "edtCropBottom"}},
        {"chkPad", {"edtPadLeft", "edtPadRight", "edtPadTop", "edtPadBottom"}},
        {"chkRotate", {"edtRotate"}},
        {"chkBrightness", {"trbBrightness", "btnBrightness"}},
        {"chkSaturation", {"trbSaturation", "btnSaturation"}},
        {"chkHue", {"trbHue", "btnHue"}},
    };
    // Each box is tried in three states: as created, after one click and after a second. The third
    // state shows that unchecking takes the enabling back, and it leaves the dialog as it was for
    // the next rule.
    for (const auto& [box, controls] : rules) {
        QCheckBox* c = kit.check(box);
        ASSERT_NE(c, nullptr);
        for (const char* name : controls)
            EXPECT_FALSE(kit.get<QWidget>(name)->isEnabled()) << name << " at creation";
        // click() acts like the user's click, toggling the box and sending its signals, so the
        // controls change through the dialog's own handling and not through ApplySettings.
        c->click();
        for (const char* name : controls)
            EXPECT_TRUE(kit.get<QWidget>(name)->isEnabled()) << name << " after checking " << box;
        c->click();
        for (const char* name : controls)
            EXPECT_FALSE(kit.get<QWidget>(name)->isEnabled()) << name << " after unchecking";
    }
}

TEST(OptionDialog, EveryEnablingRuleGovernsItsOwnControlsAndNoOthers) {
    // The rules as the settings give them, obeyed by the dialog: checking one box enables its
    // controls and leaves every control of the other rules as it was.
    DialogKit kit;
    const std::vector<mc::EnablingRule>& rules = mc::EnablingRules();
    // An empty table would run no loop and pass without testing anything; the check on each rule's
    // controls guards against the same.
    ASSERT_FALSE(rules.empty());
    for (const mc::EnablingRule& rule : rules) {
        QCheckBox* box = kit.check(rule.checkBox);
        ASSERT_NE(box, nullptr) << rule.checkBox;
        ASSERT_FALSE(rule.controls.empty()) << rule.checkBox;
        box->click();
        // Goes over the controls of all rules, not just the checked one, so a box that also
        // enables a stranger's control is caught.
        for (const mc::EnablingRule& other : rules)
            for (const char* name : other.controls) {
                QWidget* w = kit.get<QWidget>(name);
                ASSERT_NE(w, nullptr) << name;
                // Both loops hold references into the same vector, so equal addresses mean the
                // same rule. With chkCrop checked, edtCropTop must be enabled and edtPadTop
                // disabled. A control listed under two rules would fail, as it would be expected
                // both enabled and disabled.
                EXPECT_EQ(w->isEnabled(), &other == &rule)
                    << name << " after checking " << rule.checkBox;
            }
        // Unchecks the box before the next rule is tried. No more than one box may be checked at a
        // time, or the expectation for the other rules would be wrong.
        box->click();
        for (const char* name : rule.controls)
            EXPECT_FALSE(kit.get<QWidget>(name)->isEnabled())
                << name << " after unchecking " << rule.checkBox;
    }
}

TEST(OptionDialog, ResetButtonsRestoreTheNeutralPositions) {
    DialogKit kit;
    // The reset buttons are disabled until their box is checked, and clicking a disabled button
    // does nothing, so the boxes come first.
    for (const char* box : {"chkBrightness", "chkSaturation", "chkHue"})
        kit.check(box)->click();
    const struct {
        const char *slider, *button;
        int neutral;
    } cases[] = {{"trbBrightness", "btnBrightness", 0},
                 {"trbSaturation", "btnSaturation", 10},
                 {"trbHue", "btnHue", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(kit.slider(c.slider)->minimum(), -100);
        EXPECT_EQ(kit.slider(c.slider)->maximum(), 100);
        // -73 is in range and differs from all three neutral values, so a button that did nothing
        // would be noticed. Saturation goes back to 10, not to 0 like the other two.
        kit.slider(c.slider)->setValue(-73);
        kit.button(c.button)->click();
        EXPECT_EQ(kit.slider(c.slider)->value(), c.neutral) << c.slider;
    }
}

TEST(OptionDialog, PresetLoadingAppliesTheEnablingRulesAndTheCutState) {
    DialogKit kit;
    mc::ConversionSettings s = kit.dialog->Settings();
    // Only the boxes are checked here; nothing enables the matching edit boxes. That they are
    // enabled after loading shows that the rules run on load too.
    s.chkCrop.checked = true;
    s.chkRotate.checked = true;
    s.chkHue.checked = true;
    s.trbHue = 250; // out of range: clamped like the control
    // The first value is the check mark, the second whether the box is enabled. The cut box is
    // disabled in a fresh dialog, so both have to be stored and brought back.
    s.chkCutClip = {true, true};
    // Times are in microseconds: 1000000 is shown as 00:00:01.000 and 3000000 as 00:00:03.000
    // further down.
    s.FStartTime = 1000000;
    s.FEndTime = 3000000;
    s.grpFormats = 20;
    kit.dialog->ApplySettings(s);
    // Stores what the dialog holds at this moment, so ApplySettings has to come first.
    kit.dialog->SaveFileSetting("AAAABBBBCCCCDDDDEEEEFFFF00001111", "Mine");

    // Puts the defaults back, so that whatever the later checks find can only have come from the
    // preset. The two lines below confirm that the earlier state is really gone.
    kit.dialog->ApplySettings(mc::ConversionSettings());
    EXPECT_FALSE(kit.edit("edtCropTop")->isEnabled());
    EXPECT_FALSE(kit.check("chkCutClip")->isEnabled());

    // The preset was saved under the key in capitals and is asked for in small letters: the lookup
    // ignores case.
    ASSERT_TRUE(kit.dialog->LoadFileSetting("aaaabbbbccccddddeeeeffff00001111"));
    for (const char* name : {"edtCropTop", "edtCropBottom", "edtCropLeft", "edtCropRight",
                             "edtRotate", "trbHue", "btnHue"})
        EXPECT_TRUE(kit.get<QWidget>(name)->isEnabled()) << name;
    // The counterpart of the loop above: controls whose boxes the preset leaves unchecked stay
    // disabled.
    for (const char* name : {"edtPadTop", "edtAudioVolume", "trbBrightness", "btnSaturation"})
        EXPECT_FALSE(kit.get<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(kit.slider("trbHue")->value(), 100);
    EXPECT_TRUE(kit.check("chkCutClip")->isEnabled());
    EXPECT_TRUE(kit.check("chkCutClip")->isChecked());
    EXPECT_EQ(kit.dialog->findChild<QRadioButton*>("grpFormats_20")->isChecked(), true);
    const mc::ConversionSettings loaded = kit.dialog->Settings();
    EXPECT_EQ(loaded.FStartTime, 1000000);
    EXPECT_EQ(loaded.FEndTime, 3000000);
    // The clip cutter shows the range the preset brought.
    EXPECT_EQ(kit.edit("edtStartTime")->text(), "00:00:01.000");
    EXPECT_EQ(kit.edit("edtEndTime")->text(), "00:00:03.000");

    // An unknown key is answered with false, not with an exception. An unreadable store is a
    // different case and throws, as the preset file error test shows.
    EXPECT_FALSE(kit.dialog->LoadFileSetting("00000000000000000000000000000000"));
    EXPECT_TRUE(kit.dialog->DeleteSetting("AAAABBBBCCCCDDDDEEEEFFFF00001111"));
    EXPECT_EQ(kit.dialog->FindFileExtJsonNode("AAAABBBBCCCCDDDDEEEEFFFF00001111"), nullptr);
}

TEST(OptionDialog, FirstShowingWritesTheDefaultPresetOfAFreshDialog) {
    DialogKit kit;
    kit.dialog->show();
    // The file is read after the dialog was closed without saving, so the default preset does not
    // depend on OK.
    kit.dialog->reject();
    const ordered_json doc = ReadPresetFile(kit.presetPath());

    // The same settings saved straight through the store, for comparison.
    QTemporaryDir other;
    mc::ConversionSettings fresh;
    // The store gets a folder of its own, so it starts without a file and builds its default
    // preset from the fresh settings instead of reading the dialog's.
    mc::PresetStore store(other.filePath("setting.json").toStdString());
    store.OpenPresetStore(fresh);
    EXPECT_EQ(doc, store.Document());
    EXPECT_EQ(doc["defaultkey"], "8EC970CDA31C47098F7BA0B93F81EEDC");
}

TEST(OptionDialog, EveryControlRoundTripsThroughTheSettings) {
    DialogKit kit;
    mc::ConversionSettings s;
    s.grpFormats = 5;
    s.grpNorm = 2;
    s.grpVideoCodec = 3;
    s.grpAudioCodec = 4;
    s.ComboSpeed = 4;
    s.muxing = "1024";
    s.FCustomFrameSizes = {"720x480"};
    // Index 32 is the first place after the 32 built-in sizes, so it points at the one custom size
    // set above. ApplySettings has to add the custom sizes before it chooses the index, or there
    // would be no such item.
    s.cboFrameSize = 32;
    s.grpFrameRate = 2;
    s.grpAspectRatio = 3;
    s.edtVideoBitRate = "800";
    s.chkCrop.checked = true;
    // The four crop boxes and the four pad boxes hold eight different digits, so values swapped
    // between two boxes show up in the joined strings checked at the end.
    s.edtCropTop = "2";
    s.edtCropBottom = "4";
    s.edtCropLeft = "6";
    s.edtCropRight = "8";
    s.chkPad.checked = true;
    s.edtPadTop = "1";
    s.edtPadBottom = "3";
    s.edtPadLeft = "5";
    s.edtPadRight = "7";
    s.chkVertFlip.checked = s.chkHoriFlip.checked = s.chkNegate.checked = true;
    s.chkDeinterlace.checked = s.chkRotate.checked = true;
    s.edtRotate = "90";
    s.chkBrightness.checked = s.chkSaturation.checked = s.chkHue.checked = true;
    s.trbBrightness = -20;
    s.trbSaturation = 30;
    s.trbHue = 40;
    s.grpAudioChannels = 2;
    s.grpAudioSampleRate = 4;
    s.edtAudioBitRate = "192";
    s.chkAudioVolume.checked = true;
    s.edtAudioVolume = "512";
    s.chkCutClip = {true, true};
    s.FStartTime = 5;
    s.FEndTime = 9;
    s.FFirstPTS = -40000;
    s.edtOutPath = "/tmp/out/";
    s.chkOverwrite.checked = true;
    s.chkWaterMark.checked = true;
    s.EditWaterPicPath = "/tmp/logo.png";
    s.ComboWaterPosition = 3;
    s.chkVideoInputHook.checked = s.chkVideoOutputHook.checked = s.chkAudioHook.checked = true;
    kit.dialog->ApplySettings(s);
    const mc::ConversionSettings r = kit.dialog->Settings();

    // Compare through the preset writer (every stored member) plus the members it leaves out.
    QTemporaryDir other;
    mc::PresetStore a(other.filePath("a.json").toStdString());
    mc::PresetStore b(other.filePath("b.json").toStdString());
    // Both stores are opened with the same default settings and then save under the same key and
    // name, so the documents can differ only where `r` differs from `s`.
    mc::ConversionSettings tmp;
    a.OpenPresetStore(tmp);
    b.OpenPresetStore(tmp);
    a.SaveFileSetting(s, "K", "n");
    b.SaveFileSetting(r, "K", "n");
    EXPECT_EQ(a.Document(), b.Document());
    EXPECT_EQ(r.FCustomFrameSizes, s.FCustomFrameSizes);
    EXPECT_EQ(r.FrameSizeText(), "720x480");
    // Top 2, bottom 4, left 6 and right 8 join to "2468"; a left and right swap would give "2486".
    EXPECT_EQ(r.edtCropTop + r.edtCropBottom + r.edtCropLeft + r.edtCropRight, "2468");
    EXPECT_EQ(r.edtPadTop + r.edtPadBottom + r.edtPadLeft + r.edtPadRight, "1357");
    EXPECT_TRUE(r.chkPad.checked);
    EXPECT_TRUE(r.chkAudioVolume.checked);
    EXPECT_EQ(r.edtAudioVolume, "512");
    // The first timestamp may be negative and must keep its sign.
    EXPECT_EQ(r.FFirstPTS, -40000);
    EXPECT_TRUE(kit.edit("edtPadLeft")->isEnabled());
}

TEST(OptionDialog, CustomFrameSizeKeysAndMessage) {
    DialogKit kit;
    const QString msg = "亲：视频尺寸必须是数字且只能输入大于0的不带小数点的数字";
    QLineEdit* w = kit.edit("edtW");
    QLineEdit* h = kit.edit("edtH");

    // The digits go in and the letter is refused with one message, leaving "12". Messages are not
    // cleared in this part, so the counts below are running totals.
    QTest::keyClicks(w, "12a");
    EXPECT_EQ(w->text(), "12");
    ASSERT_EQ(kit.messages.size(), 1u);
    EXPECT_EQ(kit.messages[0].text, msg);
    QTest::keyClicks(w, "3.5 x");
    EXPECT_EQ(w->text(), "1235");
    EXPECT_EQ(kit.messages.size(), 4u); // ".", " ", "x" each refused once
    // Backspace sends a key that is no digit, yet it has to work without a message; the total
    // stays at 4.
    QTest::keyClick(w, Qt::Key_Backspace);
    EXPECT_EQ(w->text(), "123");
    EXPECT_EQ(kit.messages.size(), 4u);

    // Pasting is typing too: only digits get in.
    QGuiApplication::clipboard()->setText("4b");
    // One bad character refuses the whole paste: the 4 of "4b" does not get in either, and there
    // is one message, not one for each character.
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->text(), "123");
    EXPECT_EQ(kit.messages.size(), 5u);
    QGuiApplication::clipboard()->setText("45");
    // The cursor is still at the end of "123", so an accepted paste appends and gives "12345".
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->text(), "12345");
    EXPECT_EQ(kit.messages.size(), 5u);

    // Leaving a box: 0 or less shows the message, text that is no number passes.
    const struct {
        const char* text;
        bool refused;
    } leaves[] = {{"0", true},  {"", false},    {" 0 ", true},
                  {"-5", true}, {"720", false}, {"99999999999", false},
                  {"00", true}};
    // Empty text passes, and so does 99999999999, which is too large for a 32-bit int. " 0 " and
    // "00" both count as zero and are refused.
    for (const auto& c : leaves) {
        // Clears the list so that each case counts only its own message.
        kit.messages.clear();
        // setText sends no key events, so texts that typing would refuse, such as "-5", can reach
        // the leave check.
        h->setText(c.text);
        LeaveBox(h);
        EXPECT_EQ(kit.messages.size(), c.refused ? 1u : 0u) << c.text;
    }

    // Each click appends one item and chooses it; no further check.
    auto* combo = kit.get<QComboBox>("cboFrameSize");
    w->setText("720");
    h->setText("480");
    kit.button("btnAddCboFrameSize")->click();
    // The second click adds the same size again: duplicates are kept, the count goes from 32 to 34
    // and the newer one, index 33, is chosen.
    kit.button("btnAddCboFrameSize")->click();
    EXPECT_EQ(combo->count(), 34);
    EXPECT_EQ(combo->itemText(32), "720x480");
    EXPECT_EQ(combo->itemText(33), "720x480");
    EXPECT_EQ(combo->currentIndex(), 33);
    w->clear();
    h->clear();
    // With both boxes empty the item is just the "x" between width and height, and the settings
    // hand it on as it is.
    kit.button("btnAddCboFrameSize")->click();
    EXPECT_EQ(combo->currentText(), "x");
    EXPECT_EQ(kit.dialog->Settings().FrameSizeText(), "x");
}

TEST(OptionDialog, OkSavesTheChosenPresetWithoutAsking) {
    DialogKit kit;
    // With a key set, OK has a preset to write to and needs no name from the user.
    kit.dialog->SetTempleteKey("0123456789ABCDEF0123456789ABCDEF");
    kit.dialog->SetTempleteName("Phone");
    kit.dialog->show();
    kit.get<QComboBox>("ComboSpeed")->setCurrentIndex(4);
    kit.button("btnOk")->click();
    EXPECT_TRUE(kit.prompts.empty());
    EXPECT_FALSE(kit.dialog->isVisible());
    EXPECT_EQ(kit.dialog->result(), QDialog::Accepted);
    const ordered_json doc = ReadPresetFile(kit.presetPath());
    EXPECT_EQ(doc["defaultkey"], "0123456789ABCDEF0123456789ABCDEF");
    const ordered_json* p = FindPreset(doc, "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((*p)["tempname"], "Phone");
    EXPECT_EQ((*p)["ComboSpeed"], 4);
    EXPECT_EQ(doc["list"].size(), 2u); // the Default preset made at the first showing, and this

    // A second OK overwrites the same preset in place.
    kit.dialog->show();
    kit.get<QComboBox>("ComboSpeed")->setCurrentIndex(2);
    kit.button("btnOk")->click();
    const ordered_json again = ReadPresetFile(kit.presetPath());
    EXPECT_EQ(again["list"].size(), 2u);
    // The count still being 2 while ComboSpeed went from 4 to 2 shows that the entry was replaced
    // and not added again.
    EXPECT_EQ((*FindPreset(again, "0123456789ABCDEF0123456789ABCDEF"))["ComboSpeed"], 2);
}

TEST(OptionDialog, OkWithoutAPresetAsksForAName) {
    const struct {
        std::optional<QString> answer;
        const char* name;
    } cases[] = {
        {QString("Travel"), "Travel"}, {QString(""), "默认模版"}, {std::nullopt, "默认模版"}};
    for (const auto& c : cases) {
        // A new kit for each case, because OK gives the dialog a key and a later OK would no
        // longer ask.
        DialogKit kit;
        kit.dialog->show();
        // The answer has to be queued before the click, as the prompt is answered while the click
        // is being handled. An empty optional stands for a cancelled prompt, which here does not
        // stop the saving: like an empty name, it leads to the standard name.
        kit.answers.push_back(c.answer);
        kit.button("btnOk")->click();
        ASSERT_EQ(kit.prompts.size(), 1u);
        EXPECT_EQ(kit.prompts[0].caption, "模版名称");
        EXPECT_EQ(kit.prompts[0].prompt, "请输入名称");
        EXPECT_EQ(kit.prompts[0].defaultText, "");
        EXPECT_EQ(kit.dialog->TempleteName(), QString(c.name));
        const QString key = kit.dialog->TempleteKey();
        // The new preset gets a 32-character key of its own, different from the Default preset's,
        // so that preset is not overwritten.
        EXPECT_EQ(key.size(), 32);
        EXPECT_NE(key, "8EC970CDA31C47098F7BA0B93F81EEDC");
        const ordered_json doc = ReadPresetFile(kit.presetPath());
        EXPECT_EQ(doc["defaultkey"], key.toStdString());
        const ordered_json* p = FindPreset(doc, key.toStdString());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((*p)["tempname"], c.name);
        EXPECT_EQ(kit.dialog->result(), QDialog::Accepted);
    }
}

TEST(OptionDialog, SaveAsMakesANewPresetOnlyForANewName) {
    const struct {
        std::optional<QString> answer;
        bool saved;
    } cases[] = {{QString("Other"), true},
                 {QString("默认模版"), true}, // the name of another preset: a second one
                 {QString("Current"), false}, // the current name
                 {QString(""), false},
                 {std::nullopt, false}};
    for (const auto& c : cases) {
        DialogKit kit;
        kit.dialog->SetTempleteKey("0123456789ABCDEF0123456789ABCDEF");
        kit.dialog->SetTempleteName("Current");
        kit.dialog->show();
        // Counted after the showing, since that already writes the Default preset; counted
        // earlier, it would add one to the difference.
        const size_t before = ReadPresetFile(kit.presetPath())["list"].size();
        kit.answers.push_back(c.answer);
        kit.button("btn2")->click();
        ASSERT_EQ(kit.prompts.size(), 1u);
        EXPECT_EQ(kit.prompts[0].defaultText, "Current");
        // The dialog closes as accepted in all cases, including those where nothing was saved.
        EXPECT_EQ(kit.dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(kit.dialog->isVisible());
        const ordered_json doc = ReadPresetFile(kit.presetPath());
        if (c.saved) {
            EXPECT_EQ(doc["list"].size(), before + 1);
            // The answer is read only in this branch, where it has a value; the cancelled case
            // goes to the other one.
            EXPECT_EQ(kit.dialog->TempleteName(), *c.answer);
            EXPECT_NE(kit.dialog->TempleteKey(), "0123456789ABCDEF0123456789ABCDEF");
            EXPECT_EQ(doc["defaultkey"], kit.dialog->TempleteKey().toStdString());
            ASSERT_EQ(kit.messages.size(), 1u);
            EXPECT_EQ(kit.messages[0].text, "另存为成功");
        } else {
            EXPECT_EQ(doc["list"].size(), before);
            EXPECT_EQ(kit.dialog->TempleteName(), "Current");
            EXPECT_EQ(kit.dialog->TempleteKey(), "0123456789ABCDEF0123456789ABCDEF");
            EXPECT_TRUE(kit.messages.empty());
        }
    }
}

TEST(OptionDialog, OutputFolderChooserAndOpticalDriveRefusal) {
    DialogKit kit;
    QDir(kit.dir.path()).mkdir("out");
    QDir(kit.dir.path()).mkdir("disc");
    const QString out = kit.dir.filePath("out");
    const QString disc = kit.dir.filePath("disc");
    // Makes the ordinary folder "disc" look like a mounted optical disc, so the refusal can be
    // tested without a drive.
    kit.mounts->entries.push_back({"/dev/sr0", disc.toStdString(), "iso9660"});
    QLineEdit* path = kit.edit("edtOutPath");

    // Same-folder marker and no file: the chooser starts nowhere.
    kit.folderAnswer = out;
    kit.button("btnOutPath")->click();
    ASSERT_EQ(kit.folderStarts.size(), 1u);
    EXPECT_EQ(kit.folderStarts[0], "");
    // The chooser's answer comes without a closing slash and the box adds one.
    EXPECT_EQ(path->text(), out + "/");

    // A folder on the disc is refused and the box keeps its folder.
    kit.folderAnswer = disc + "/VIDEO";
    // The chosen folder lies below the mount point and was not created, so the refusal goes by the
    // mounted path above it.
    kit.button("btnOutPath")->click();
    EXPECT_EQ(kit.folderStarts[1], out);
    EXPECT_EQ(path->text(), out + "/");
    ASSERT_EQ(kit.messages.size(), 1u);
    EXPECT_EQ(kit.messages[0].text, "Output folder cannot be located in CD-ROM.");
    EXPECT_EQ(kit.messages[0].caption, "mediaconv");
    EXPECT_EQ(kit.messages[0].icon, QMessageBox::Information);

    // Cancelling changes nothing.
    kit.folderAnswer.reset();
    // An answer without a value stands for a cancelled chooser. The path is unchanged, still the
    // folder from the first choice.
    kit.button("btnOutPath")->click();
    EXPECT_EQ(path->text(), out + "/");
}

TEST(OptionDialog, CloseWithOkIsRefusedForAnOutputOnADisc) {
    DialogKit kit;
    QDir(kit.dir.path()).mkdir("disc");
    const QString disc = kit.dir.filePath("disc");
    kit.mounts->entries.push_back({"/dev/sr0", disc.toStdString(), "udf"});
    mc::ConversionSettings s = kit.dialog->Settings();
    s.edtOutPath = (disc + "/").toStdString(); // e.g. a preset written elsewhere
    // ApplySettings takes a folder on the disc without complaint; the drive is looked at when the
    // dialog closes.
    kit.dialog->ApplySettings(s);
    kit.dialog->show();

    kit.answers.push_back(QString("Kept"));
    kit.button("btn2")->click();
    // The preset was saved, yet the dialog stays open with the focus on the folder button.
    EXPECT_TRUE(kit.dialog->isVisible());
    EXPECT_EQ(kit.dialog->TempleteName(), "Kept");
    const ordered_json doc = ReadPresetFile(kit.presetPath());
    EXPECT_NE(FindPreset(doc, kit.dialog->TempleteKey().toStdString()), nullptr);
    // The order matters: the preset is saved and reported first, and only then is closing refused.
    ASSERT_EQ(kit.messages.size(), 2u);
    EXPECT_EQ(kit.messages[0].text, "另存为成功");
    EXPECT_EQ(kit.messages[1].text,
              "Input folder is located in CD-ROM, please select output folder.");
    EXPECT_EQ(kit.messages[1].icon, QMessageBox::Information);
    // focusWidget gives the dialog's own focus, which does not need the window to be active on the
    // screen.
    EXPECT_EQ(kit.dialog->focusWidget(), kit.button("btnOutPath"));

    // Closing without saving is never refused.
    kit.button("btnCancel")->click();
    EXPECT_FALSE(kit.dialog->isVisible());
    EXPECT_EQ(kit.dialog->result(), QDialog::Rejected);

    // With the Same-folder marker and no file there is no drive to test.
    s.edtOutPath = "<和原文件相同的目录>";
    kit.dialog->ApplySettings(s);
    kit.dialog->show();
    // The earlier save gave the dialog a key, so OK writes that preset without asking for a name.
    kit.button("btnOk")->click();
    EXPECT_FALSE(kit.dialog->isVisible());
    EXPECT_EQ(kit.dialog->result(), QDialog::Accepted);
}

TEST(OptionDialog, WatermarkButtonDoesNothingWithoutAPreviewFrame) {
    DialogKit kit;
    kit.dialog->show();
    // Without a frame the click must leave no trace: no message, no check mark and the dialog
    // still open.
    kit.button("btn1")->click();
    EXPECT_TRUE(kit.dialog->isVisible());
    EXPECT_TRUE(kit.messages.empty());
    EXPECT_FALSE(kit.check("chkWaterMark")->isChecked());
    kit.dialog->reject();
}

TEST(OptionDialog, PresetFileErrorsAreShownAndOkStillCloses) {
    QTemporaryDir dir;
    // The preset file's folder does not exist: nothing can be written.
    auto mounts = std::make_shared<FakeMounts>();
    mc::TfrmOption dialog(dir.filePath("missing/setting.json"), nullptr, mounts);
    std::vector<Message> messages;
    dialog.SetMessageFn([&](QMessageBox::Icon icon, const QString& caption, const QString& text) {
        messages.push_back({icon, caption, text});
    });
    // Key and name are set beforehand so that OK tries to write at once instead of asking for a
    // name.
    dialog.SetTempleteKey("0123456789ABCDEF0123456789ABCDEF");
    dialog.SetTempleteName("x");
    dialog.show();
    ASSERT_EQ(messages.size(), 1u); // opening the store at the first showing
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(messages[0].text.isEmpty());
    dialog.findChild<QPushButton*>("btnOk")->click();
    // OK adds one more error message, and the dialog closes as accepted all the same: a failed
    // write does not hold the user in the dialog.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // The two calls report the failure differently: loading throws to its caller, while deleting
    // returns false.
    EXPECT_THROW(dialog.LoadFileSetting("0123456789ABCDEF0123456789ABCDEF"), mc::PresetStoreError);
    EXPECT_FALSE(dialog.DeleteSetting("0123456789ABCDEF0123456789ABCDEF"));
}

TEST(OptionDialog, DestroyingTheDialogWritesThePresetFileOnceMore) {
    QString path;
    {
        DialogKit kit;
        path = kit.presetPath();
        kit.dialog->show();
        kit.dialog->reject();
        // The first showing has already written the file. Removing it means that a file found
        // later can only come from the destructor.
        ASSERT_TRUE(QFile::remove(path));
        // Destroys the dialog now, while the test can still look at the result.
        kit.dialog.reset();
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(ReadPresetFile(path)["defaultkey"], "8EC970CDA31C47098F7BA0B93F81EEDC");
    }
}
