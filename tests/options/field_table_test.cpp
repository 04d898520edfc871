// The field table against the real option dialog: every field names a control of its kind, and
// every field, changed alone, comes back out of the dialog unchanged while no other field moves.

#include "DialogTestKit.h"

#include "ClipCutter.h"
#include "RadioGroup.h"
#include "SettingsFields.h"

#include <QComboBox>

#include <string>

using namespace mctest;
using mc::ConversionSettings;
using mc::FieldHolder;
using mc::FieldKind;
using mc::SettingsField;

namespace {

// Whether `w` is a control that shows a field of `kind`.
bool FitsKind(QWidget* w, FieldKind kind) {
    switch (kind) {
    case FieldKind::Check:
        return qobject_cast<QCheckBox*>(w) != nullptr;
    case FieldKind::Radio:
        return qobject_cast<mc::RadioGroup*>(w) != nullptr;
    case FieldKind::List:
        return qobject_cast<QComboBox*>(w) != nullptr;
    case FieldKind::TrackBar:
        return qobject_cast<QSlider*>(w) != nullptr;
    case FieldKind::Text:
        return qobject_cast<QLineEdit*>(w) != nullptr;
    case FieldKind::Integer:
    case FieldKind::Time:
        return false;
    }
    return false;
}

// The field's value as text, for comparing and for the failure message.
std::string ValueText(const SettingsField& f, const ConversionSettings& s) {
    switch (f.kind) {
    case FieldKind::Check: {
        const mc::CheckSetting& c = s.*f.check;
        return std::string(c.checked ? "checked" : "unchecked") +
               (c.enabled ? ", enabled" : ", disabled");
    }
    case FieldKind::Radio:
    case FieldKind::List:
    case FieldKind::TrackBar:
    case FieldKind::Integer:
        return std::to_string(s.*f.number);
    case FieldKind::Text:
        return "\"" + s.*f.text + "\"";
    case FieldKind::Time:
        return std::to_string(s.*f.time);
    }
    return {};
}

// `s` with the field set to a value other than the one it has, within its control's range; each
// field gets a value of its own where the kind allows.
void ChangeField(const SettingsField& f, ConversionSettings& s, int row) {
    switch (f.kind) {
    case FieldKind::Check: {
        mc::CheckSetting& c = s.*f.check;
        c = {!c.checked, !c.enabled};
        break;
    }
    case FieldKind::Radio:
    case FieldKind::List: {
        const int count = f.itemCount(s);
        ASSERT_GE(count, 2) << f.name;
        s.*f.number = (s.*f.number + 1 + row % (count - 1)) % count;
        break;
    }
    case FieldKind::TrackBar: {
        // Another position inside the field's own range.
        const int mid = (f.minimum + f.maximum) / 2;
        s.*f.number = s.*f.number >= mid ? f.minimum + row % (mid - f.minimum)
                                         : mid + row % (f.maximum - mid);
        break;
    }
    case FieldKind::Integer:
        s.*f.number += 3 + row;
        break;
    case FieldKind::Text:
        s.*f.text = std::string("/changed/") + f.name;
        break;
    case FieldKind::Time:
        s.*f.time = 1000000 + row;
        break;
    }
}

} // namespace

TEST(FieldTable, EveryFieldNamesAControlOfItsKind) {
    DialogKit kit;
    mc::ClipCutter* cutter = kit.dialog->Cutter();
    for (const SettingsField& f : mc::SettingsFields()) {
        const auto named = kit.dialog->findChildren<QWidget*>(f.name);
        switch (f.holder) {
        case FieldHolder::Control:
            ASSERT_EQ(named.size(), 1) << f.name << ": one control of that name";
            EXPECT_TRUE(FitsKind(named[0], f.kind))
                << f.name << " is a " << named[0]->metaObject()->className();
            EXPECT_FALSE(cutter->isAncestorOf(named[0])) << f.name;
            break;
        case FieldHolder::Cutter:
            if (f.kind == FieldKind::Time) {
                EXPECT_TRUE(named.empty()) << f.name;
            } else {
                ASSERT_EQ(named.size(), 1) << f.name;
                EXPECT_TRUE(FitsKind(named[0], f.kind)) << f.name;
                EXPECT_TRUE(cutter->isAncestorOf(named[0])) << f.name;
            }
            break;
        case FieldHolder::Dialog:
            EXPECT_TRUE(named.empty()) << f.name << " is kept beside the controls";
            break;
        case FieldHolder::Widget:
            ASSERT_EQ(named.size(), 1) << f.name << ": one control of that name";
            EXPECT_FALSE(cutter->isAncestorOf(named[0])) << f.name;
            break;
        }
    }
}

TEST(FieldTable, EveryFieldAloneRoundTripsThroughTheDialog) {
    DialogKit kit;
    const ConversionSettings base;
    const auto& fields = mc::SettingsFields();
    for (size_t row = 0; row < fields.size(); ++row) {
        const SettingsField& changed = fields[row];
        ConversionSettings wanted = base;
        ChangeField(changed, wanted, static_cast<int>(row));
        ASSERT_NE(ValueText(changed, wanted), ValueText(changed, base)) << changed.name;

        kit.dialog->ApplySettings(wanted);
        const ConversionSettings got = kit.dialog->Settings();
        for (const SettingsField& f : fields)
            EXPECT_EQ(ValueText(f, got), ValueText(f, wanted))
                << f.name << " after changing " << changed.name;
        EXPECT_EQ(got.FCustomFrameSizes, wanted.FCustomFrameSizes) << changed.name;
    }
}
