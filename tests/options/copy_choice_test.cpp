// "不转换" in the option dialog: what cannot apply to a copied stream is greyed out, says why, and
// comes back as it was.

#include "DialogTestKit.h"

#include "RadioGroup.h"
#include "TestMedia.h"

#include "FFDecoder.h"

#include <QCoreApplication>
#include <QGroupBox>

#include <set>

using namespace mctest;

namespace {

QString Reason(const mc::ChoiceRule& rule) {
    return QCoreApplication::translate("mc::ConversionSettings", rule.reason);
}

// Every control some rule of the dialog governs.
std::set<std::string> GovernedControls() {
    std::set<std::string> names;
    for (const mc::EnablingRule& r : mc::EnablingRules())
        for (const char* n : r.controls)
            names.insert(n);
    for (const mc::ChoiceRule& r : mc::ChoiceRules())
        for (const char* n : r.controls)
            names.insert(n);
    return names;
}

bool InRule(const mc::ChoiceRule& rule, QWidget* w) {
    for (const char* n : rule.controls)
        if (w->objectName() == n)
            return true;
    return false;
}

// Inside a control of the rule (a group the rule greys as a whole).
bool InsideRule(const mc::ChoiceRule& rule, QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (InRule(rule, p))
            return true;
    return false;
}

} // namespace

TEST(CopyChoice, EveryChoiceRuleGreysItsOwnControlsWithItsReasonAndGivesThemBack) {
    DialogKit kit;
    const std::vector<mc::ChoiceRule>& rules = mc::ChoiceRules();
    ASSERT_EQ(rules.size(), 2u);
    // Check-box rules inside the groups hold before and after: crop on, pad off.
    kit.check("chkCrop")->click();
    ASSERT_TRUE(kit.edit("edtCropTop")->isEnabled());
    const QString volumeHint = kit.edit("edtAudioVolume")->toolTip();
    for (const mc::ChoiceRule& rule : rules) {
        SCOPED_TRACE(rule.radioGroup);
        auto* group = kit.get<mc::RadioGroup>(rule.radioGroup);
        ASSERT_NE(group, nullptr);
        ASSERT_GT(group->Count(), rule.item);
        ASSERT_FALSE(rule.controls.empty());
        group->Button(rule.item)->click();
        for (const std::string& name : GovernedControls()) {
            QWidget* w = kit.get<QWidget>(name.c_str());
            ASSERT_NE(w, nullptr) << name;
            if (InRule(rule, w)) {
                EXPECT_FALSE(w->isEnabled()) << name;
                EXPECT_EQ(w->toolTip(), Reason(rule)) << name;
                // What lies inside says the same, also where it has a hint of its own.
                for (QWidget* inner : w->findChildren<QWidget*>())
                    if (!inner->toolTip().isEmpty()) {
                        EXPECT_EQ(inner->toolTip(), Reason(rule))
                            << qPrintable(inner->objectName());
                    }
            } else if (InsideRule(rule, w)) {
                EXPECT_FALSE(w->isEnabled()) << name;
            } else {
                // Controls of the other rules are as the check boxes leave them.
                bool byCheckBox = false;
                for (const mc::EnablingRule& e : mc::EnablingRules())
                    for (const char* governed : e.controls)
                        if (name == governed && !kit.check(e.checkBox)->isChecked())
                            byCheckBox = true;
                EXPECT_EQ(w->isEnabled(), !byCheckBox) << name;
            }
        }
        group->Button(0)->click();
        for (const char* name : rule.controls) {
            EXPECT_TRUE(kit.get<QWidget>(name)->isEnabled()) << name;
            EXPECT_NE(kit.get<QWidget>(name)->toolTip(), Reason(rule)) << name;
        }
        EXPECT_TRUE(kit.edit("edtCropTop")->isEnabled());
        EXPECT_FALSE(kit.edit("edtPadTop")->isEnabled());
        EXPECT_EQ(kit.edit("edtAudioVolume")->toolTip(), volumeHint);
    }
    EXPECT_FALSE(volumeHint.isEmpty());
}

TEST(CopyChoice, APresetWithCopyGreysAtOnceAndKeepsTheCheckBoxesOwnState) {
    DialogKit kit;
    mc::ConversionSettings s = kit.dialog->Settings();
    s.grpVideoCodec = s.grpAudioCodec = mc::kCopyCodecIndex;
    s.chkCrop.checked = true;
    kit.dialog->ApplySettings(s);
    EXPECT_FALSE(kit.get<QWidget>("grpPadCrop")->isEnabled());
    EXPECT_FALSE(kit.check("chkCrop")->isEnabled());
    EXPECT_FALSE(kit.get<QWidget>("grpAudioVolume")->isEnabled());
    EXPECT_TRUE(kit.edit("muxing")->isEnabled());
    EXPECT_TRUE(kit.check("chkOverwrite")->isEnabled());

    // Read back and applied again while greyed (as loading a preset does), the boxes inside keep
    // their own state: leaving "不转换" gives them back.
    const mc::ConversionSettings read = kit.dialog->Settings();
    EXPECT_EQ(read.grpVideoCodec, mc::kCopyCodecIndex);
    EXPECT_TRUE(read.chkCrop.enabled);
    kit.dialog->ApplySettings(read);
    kit.get<mc::RadioGroup>("grpVideoCodec")->SetItemIndex(0);
    kit.get<mc::RadioGroup>("grpAudioCodec")->SetItemIndex(0);
    EXPECT_TRUE(kit.check("chkCrop")->isEnabled());
    EXPECT_TRUE(kit.edit("edtCropTop")->isEnabled());
    EXPECT_TRUE(kit.check("chkAudioVolume")->isEnabled());
}

TEST(CopyChoice, AFileWhoseCodecTheFormatCannotHoldIsRefusedWithTheReason) {
    DialogKit kit;
    const std::string clip = kit.dir.filePath("h264.mp4").toStdString();
    ASSERT_TRUE(mc::test::makeClip(clip, 160, 90, "25", 0.4, true));
    mc::engine::FFDecoder file;
    ASSERT_TRUE(file.LoadFile(clip)) << file.LastErrMsg();
    kit.dialog->SetDecoder(&file, false);
    kit.get<mc::RadioGroup>("grpVideoCodec")->SetItemIndex(mc::kCopyCodecIndex);
    kit.get<mc::RadioGroup>("grpFormats")->SetItemIndex(mc::fmtWebM);
    std::string reason = "(no error)";
    try {
        kit.dialog->OutputOptions();
    } catch (const mc::BuildError& e) {
        reason = e.what();
    }
    EXPECT_NE(reason.find("h264"), std::string::npos) << reason;
    EXPECT_NE(reason.find("WebM"), std::string::npos) << reason;

    // MKV holds H.264 and AAC: both are copied.
    kit.get<mc::RadioGroup>("grpFormats")->SetItemIndex(mc::fmtMKV);
    kit.get<mc::RadioGroup>("grpAudioCodec")->SetItemIndex(mc::kCopyCodecIndex);
    EXPECT_EQ(kit.dialog->OutputOptions().Options,
              " -max_muxing_queue_size 99999 -c:a copy -c:v copy -sn");
    // The sound of MP4 may not be PCM, but AAC is fine.
    kit.get<mc::RadioGroup>("grpFormats")->SetItemIndex(mc::fmtMP4);
    EXPECT_NO_THROW(kit.dialog->OutputOptions());
}
