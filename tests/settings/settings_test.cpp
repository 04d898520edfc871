// Conversion settings: defaults, item lists, clamping, enabling rules and the cut range.

#include "ConversionSettings.h"
#include "SettingsFields.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

using namespace mc;

// Most checks here walk the tables from SettingsFields() and EnablingRules() instead of naming
// members, so a field or rule added to a table is covered without touching this test. Only the
// derived texts and the getters are named one by one.
TEST(ConversionSettings, AFreshDialogShowsValuesItsControlsTakeAndAConversionThatKeepsTheSource) {
    const ConversionSettings fresh;
    // Every number is one its control can show: bringing it into range changes nothing.
    for (const SettingsField& f : SettingsFields()) {
        // `number` is a pointer to member that is null for kinds without a numeric value (check
        // boxes, texts, times), so it has to be tested before `fresh.*f.number` is formed.
        if (f.number) {
            EXPECT_EQ(ClampField(f, fresh, fresh.*f.number), fresh.*f.number) << f.name;
        }
    }
    // The chosen items have texts the argument builder can write.
    EXPECT_FALSE(fresh.FormatText().empty());
    EXPECT_FALSE(fresh.SpeedText().empty());
    EXPECT_FALSE(fresh.NormText().empty());
    // Nothing changes the picture or the sound until the user asks for it: every check box that
    // governs controls starts unchecked, so its controls start disabled; no cut applies.
    for (const EnablingRule& rule : EnablingRules()) {
        const SettingsField* box = FindSettingsField(rule.checkBox);
        // These two are ASSERTs because the line after them dereferences both `box` and its
        // `check` member pointer. That pointer is set only for fields of kind Check, so going on
        // after a failure would crash the test program instead of reporting the rule.
        ASSERT_NE(box, nullptr) << rule.checkBox;
        ASSERT_EQ(box->kind, FieldKind::Check) << rule.checkBox;
        EXPECT_FALSE((fresh.*box->check).checked) << rule.checkBox;
    }
    EXPECT_FALSE(fresh.CropEditsEnabled() || fresh.PadEditsEnabled() || fresh.edtRotateEnabled() ||
                 fresh.edtAudioVolumeEnabled() || fresh.BrightnessControlsEnabled() ||
                 fresh.SaturationControlsEnabled() || fresh.HueControlsEnabled());
    EXPECT_FALSE(fresh.chkCutClip.checked);
    EXPECT_FALSE(fresh.CutApplies());
    EXPECT_EQ(fresh.FrameSizeText(), "");
}

TEST(ConversionSettings, ItemLists) {
    // Each row checks a whole list's length and the text at one position. The positions matter as
    // much as the texts, because the settings hold an item as its index: inserting an item in the
    // middle would shift the meaning of every later index.
    struct Row {
        const std::vector<std::string>& items;
        size_t count;
        int index;
        const char* text;
    };
    const Row rows[] = {
        {FormatItems(), 23, 0, "DVD"},
        {FormatItems(), 23, 4, "iPod"},
        {FormatItems(), 23, 14, "WebM"},
        {FormatItems(), 23, 22, "WMA"},
        {NormItems(), 3, 0, "自动"},
        {VideoCodecItems(), 9, 4, "QSV"},
        {VideoCodecItems(), 9, 5, "不转换"},
        {VideoCodecItems(), 9, 6, "H.265"},
        {VideoCodecItems(), 9, 7, "AV1"},
        {VideoCodecItems(), 9, 8, "VP9"},
        {AudioCodecItems(), 7, 3, "FLAC"},
        {AudioCodecItems(), 7, 5, "不转换"},
        {AudioCodecItems(), 7, 6, "Opus"},
        {RateModeItems(), 3, 2, "按文件大小"},
        {SpeedItems(), 9, 8, "placebo"},
        {FrameSizeItems(), 32, 0, "自动 - 原始尺寸"},
        {FrameSizeItems(), 32, 7, "640x480 - vga"},
        {FrameSizeItems(), 32, 26, "852x480 - hd480"},
        {FrameSizeItems(), 32, 31, "960x544"},
        {FrameRateItems(), 4, 3, "30"},
        {AspectRatioItems(), 5, 4, "47:20"},
        {AudioChannelsItems(), 3, 2, "双声"},
        {AudioSampleRateItems(), 5, 1, "8000"},
        {WaterPositionItems(), 4, 3, "右下角"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.items.size(), r.count) << r.text;
        EXPECT_EQ(ItemText(r.items, r.index), r.text);
    }
    // Both sides of the valid range give an empty text: -1 stands for no choice, and 23 is one
    // past the last of the 23 formats (index 22).
    EXPECT_EQ(ItemText(FormatItems(), -1), "");
    EXPECT_EQ(ItemText(FormatItems(), 23), "");
}

TEST(ConversionSettings, CustomFrameSizesFollowTheBuiltInOnes) {
    ConversionSettings s;
    s.FCustomFrameSizes = {"720x480", "x"};
    EXPECT_EQ(s.AllFrameSizeItems().size(), 34u);
    // Custom sizes are numbered straight on from the 32 built-in ones, so index 32 is the first
    // custom entry, 33 the second, and 34 is past the end and gives an empty text. A custom entry
    // is returned as written, even one like "x" that is no size.
    s.cboFrameSize = 32;
    EXPECT_EQ(s.FrameSizeText(), "720x480");
    s.cboFrameSize = 33;
    EXPECT_EQ(s.FrameSizeText(), "x");
    s.cboFrameSize = 34;
    EXPECT_EQ(s.FrameSizeText(), "");
}

// The two index rules differ above the range. A radio index that is too large falls back to the
// last item (23 of 23 becomes 22), while a combo index that is too large becomes -1, no choice (32
// of 32 becomes -1). Any negative index becomes -1 in both. Track bars are held within -100 to
// 100.
TEST(ConversionSettings, Clamping) {
    struct Row {
        int (*fn)(int, int);
        int value, count, expected;
    };
    const Row rows[] = {
        {ClampRadioIndex, 3, 23, 3},   {ClampRadioIndex, 23, 23, 22}, {ClampRadioIndex, 99, 5, 4},
        {ClampRadioIndex, -1, 5, -1},  {ClampRadioIndex, -2, 5, -1},  {ClampRadioIndex, 0, 5, 0},
        {ClampComboIndex, 31, 32, 31}, {ClampComboIndex, 32, 32, -1}, {ClampComboIndex, -5, 9, -1},
        {ClampComboIndex, 0, 9, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.fn(r.value, r.count), r.expected) << r.value << " of " << r.count;
    EXPECT_EQ(ClampTrackBar(150), 100);
    EXPECT_EQ(ClampTrackBar(-101), -100);
    EXPECT_EQ(ClampTrackBar(-33), -33);

    ConversionSettings s;
    s.grpFormats = 40;
    s.grpNorm = -7;
    // This object has no custom sizes, so only indexes 0 to 31 exist and 35 is dropped to -1
    // instead of being moved to another size.
    s.cboFrameSize = 35; // a custom size of an earlier run
    s.ComboSpeed = 9;
    s.trbSaturation = 1000;
    s.trbHue = -1000;
    s.ClampToControls();
    EXPECT_EQ(s.grpFormats, 22);
    EXPECT_EQ(s.grpNorm, -1);
    EXPECT_EQ(s.cboFrameSize, -1);
    EXPECT_EQ(s.ComboSpeed, -1);
    EXPECT_EQ(s.trbSaturation, 100);
    EXPECT_EQ(s.trbHue, -100);
}

// A cut applies when the box is both ticked and enabled, the start is set and the end lies after
// the start. A negative first timestamp moves the clip start by its size, 5000000 - (-1000000) =
// 6000000; a positive or unset one (INT64_MAX) leaves it alone. The duration is end minus start
// and ignores that shift: 12500000 - 2000000 = 10500000.
TEST(ConversionSettings, CutRange) {
    struct Row {
        bool checked, enabled;
        int64_t start, end, firstPts;
        bool applies;
        int64_t clipStart, duration;
    };
    const int64_t U = INT64_MAX;
    const Row rows[] = {
        {true, true, 2000000, 12500000, 0, true, 2000000, 10500000},
        {true, true, 5000000, 9000000, 2000000, true, 5000000, 4000000},
        {true, true, 5000000, 9000000, -1000000, true, 6000000, 4000000},
        {true, true, 1000000, 2000000, -40000, true, 1040000, 1000000},
        {true, true, 1000000, 2000000, 40000, true, 1000000, 1000000},
        {true, true, 1000000, 2000000, U, true, 1000000, 1000000},
        {true, true, 0, 1, U, true, 0, 1},
        {true, true, 5000000, 5000000, 0, false, 5000000, 0},
        {true, true, 6000000, 5000000, 0, false, 6000000, -1000000},
        {false, true, 2000000, 12500000, 0, false, 2000000, 10500000},
        {true, false, 2000000, 12500000, 0, false, 2000000, 10500000},
        {true, true, INT64_MAX, 12500000, 0, false, INT64_MAX, 12500000 - INT64_MAX},
        {true, true, -1, 0, U, true, -1, 1}, // the unset values as a preset stores them
    };
    for (const auto& r : rows) {
        ConversionSettings s;
        s.chkCutClip = {r.checked, r.enabled};
        s.FStartTime = r.start;
        s.FEndTime = r.end;
        s.FFirstPTS = r.firstPts;
        EXPECT_EQ(s.CutApplies(), r.applies) << r.start << ".." << r.end;
        EXPECT_EQ(s.CutClipStart(), r.clipStart) << r.start << ".." << r.end;
        EXPECT_EQ(s.CutClipDuration(), r.duration) << r.start << ".." << r.end;
    }
    // The unset values never apply and never overflow.
    ConversionSettings s;
    // With the box ticked and enabled, only the unset range can keep the cut from applying. The
    // unset start is INT64_MAX and the unset end INT64_MIN, so a plain end minus start would
    // overflow; the duration is therefore called just to run it, without expecting a value.
    s.chkCutClip = {true, true};
    EXPECT_FALSE(s.CutApplies());
    (void)s.CutClipDuration();
}

// The smart cut is offered for copied H.264/H.265 video into the containers it writes, and
// applies only to a cut that applies.
TEST(ConversionSettings, SmartCutRule) {
    struct Row {
        int videoCodec, format; // grpVideoCodec, grpFormats (5 MKV, 6 MOV, 7 MP4, 2 AVI, 14 WebM)
        const char* sourceCodec;
        bool ticked, cut;
        bool allowed, applies;
    };
    // SmartCutAllowed() looks at the source codec, SmartCutApplies() is not given it. That is why
    // the "mpeg4" and empty codec rows are not allowed and yet apply, while a wrong container or a
    // converting codec makes both false.
    const Row rows[] = {
        {kCopyCodecIndex, 7, "h264", true, true, true, true},
        {kCopyCodecIndex, 5, "hevc", true, true, true, true},
        {kCopyCodecIndex, 6, "h264", true, true, true, true},
        {kCopyCodecIndex, 2, "h264", true, true, false, false},  // AVI
        {kCopyCodecIndex, 14, "h264", true, true, false, false}, // WebM
        {kCopyCodecIndex, 7, "mpeg4", true, true, false, true},  // the engine refuses it
        {kCopyCodecIndex, 7, "", true, true, false, true},
        {3, 7, "h264", true, true, false, false}, // X264: converted
        {0, 7, "h264", true, true, false, false},
        {kCopyCodecIndex, 7, "h264", false, true, true, false}, // not ticked
        {kCopyCodecIndex, 7, "h264", true, false, true, false}, // no cut range
    };
    for (const auto& r : rows) {
        ConversionSettings s;
        s.grpVideoCodec = r.videoCodec;
        s.grpFormats = r.format;
        s.chkSmartCut.checked = r.ticked;
        // Without this block the check box and the range keep their defaults, under which no cut
        // applies, so the last row tests a ticked smart cut with nothing to cut.
        if (r.cut) {
            s.chkCutClip = {true, true};
            s.FStartTime = 1000000;
            s.FEndTime = 3000000;
        }
        // Names the row in a failure message, for example "3/7/h264", as the expectations below do
        // not print their inputs.
        SCOPED_TRACE(std::to_string(r.videoCodec) + "/" + std::to_string(r.format) + "/" +
                     r.sourceCodec);
        EXPECT_EQ(s.SmartCutAllowed(r.sourceCodec), r.allowed);
        EXPECT_EQ(s.SmartCutApplies(), r.applies);
    }
}

TEST(ConversionSettings, ClipCutterPointsEnableTheCheckBox) {
    // The steps build on each other: each setter works out `enabled` again from both points, so
    // the order of calls is part of what is tested.
    ConversionSettings s;
    s.SetEndPoint(3000000);
    EXPECT_FALSE(s.chkCutClip.enabled); // start unset
    s.SetStartPoint(1000000);
    EXPECT_TRUE(s.chkCutClip.enabled);
    EXPECT_FALSE(s.chkCutClip.checked);
    s.chkCutClip.checked = true;
    // Start and end are now equal, an empty range, so the box is disabled. Its tick is left as it
    // was; only ResetClipState() clears both flags and both points.
    s.SetStartPoint(3000000);
    EXPECT_FALSE(s.chkCutClip.enabled);
    EXPECT_TRUE(s.chkCutClip.checked);
    s.ResetClipState();
    EXPECT_EQ(s.chkCutClip, (CheckSetting{false, false}));
    EXPECT_EQ(s.FStartTime, INT64_MAX);
    EXPECT_EQ(s.FEndTime, INT64_MIN);
    EXPECT_EQ(s.FFirstPTS, INT64_MAX);
    // A preset that stored no cut (start -1, end 0): setting only the end point enables it.
    s.FStartTime = -1;
    s.FEndTime = 0;
    s.SetEndPoint(500000);
    EXPECT_TRUE(s.chkCutClip.enabled);
}

TEST(SettingsFields, EachFieldHasOneNameAndTheMemberOfItsKind) {
    std::set<std::string> names;
    for (const SettingsField& f : SettingsFields()) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name << " twice";
        // Compares addresses, not contents: the lookup has to return the entry of the same table
        // that SettingsFields() hands out. The loop variable must stay a reference for this, since
        // the address of a copy would never match.
        EXPECT_EQ(FindSettingsField(f.name), &f) << f.name;
        const bool number = f.kind == FieldKind::Radio || f.kind == FieldKind::List ||
                            f.kind == FieldKind::TrackBar || f.kind == FieldKind::Integer;
        // Each kind uses exactly one of the four member pointers, and the others are null. Code
        // that reads a field through the pointer of its kind relies on this. `itemCount` comes on
        // top for the two kinds that choose from a list; track bars and plain integers have a
        // number but no list.
        EXPECT_EQ(f.check != nullptr, f.kind == FieldKind::Check) << f.name;
        EXPECT_EQ(f.number != nullptr, number) << f.name;
        EXPECT_EQ(f.text != nullptr, f.kind == FieldKind::Text) << f.name;
        EXPECT_EQ(f.time != nullptr, f.kind == FieldKind::Time) << f.name;
        EXPECT_EQ(f.itemCount != nullptr, f.kind == FieldKind::Radio || f.kind == FieldKind::List)
            << f.name;
    }
    EXPECT_EQ(FindSettingsField("edtW"), nullptr);

    // The item counts are those of the item lists; the frame sizes count the custom ones.
    ConversionSettings s;
    // `itemCount` takes the settings object because a list can grow with it: the same field gives
    // a larger count once custom frame sizes are stored.
    EXPECT_EQ(FindSettingsField("grpFormats")->itemCount(s), 23);
    s.FCustomFrameSizes = {"720x480", "x"};
    EXPECT_EQ(FindSettingsField("cboFrameSize")->itemCount(s), kBuiltInFrameSizeCount + 2);
}
