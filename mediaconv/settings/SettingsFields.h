#pragma once
// The field table: one row for every conversion setting the option dialog holds, telling which
// control shows it (by the control's object name, which is also the ConversionSettings member's
// name), what kind of value it is and where in ConversionSettings it lives.
//
// The option dialog binds its controls to the settings with it (one loop each way, each control
// found by its object name), the preset store reads and writes its members through it, and
// ConversionSettings::ClampToControls takes the value ranges from it. Plain data: nothing here
// knows a widget class.

#include "ConversionSettings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

/// What kind of value a field holds, and so how its control is read and written.
enum class FieldKind {
    Check,    ///< CheckSetting: a check box's checked and enabled state
    Radio,    ///< int: the chosen item of a radio group; -1 none, beyond the last item the last
    List,     ///< int: the chosen item of a drop-down list; outside its items none (-1)
    TrackBar, ///< int: a track bar position, minimum..maximum of its field
    Text,     ///< std::string: an edit box's text (UTF-8)
    Integer,  ///< int: a number no control shows (taken as it is)
    Time      ///< int64_t: a time in microseconds
};

/// Who holds a field in the option dialog.
enum class FieldHolder {
    Control, ///< the dialog's control of that object name (bound in the dialog's loops)
    Cutter,  ///< the clip cutter (its check box of that name, and the cut range it keeps)
    Dialog,  ///< the dialog itself, beside its controls (streams, preset identity)
    Widget   ///< a control of that name with a value of its own kind, read and written by
             ///< the dialog's own code (cboBurnSubtitle: its first item means -1)
};

struct SettingsField {
    const char* name; ///< control object name = ConversionSettings member name
    FieldKind kind;
    FieldHolder holder;
    // Exactly the member pointer that fits `kind` is set.
    CheckSetting ConversionSettings::*check = nullptr;     ///< Check
    int ConversionSettings::*number = nullptr;             ///< Radio, List, TrackBar, Integer
    std::string ConversionSettings::*text = nullptr;       ///< Text
    int64_t ConversionSettings::*time = nullptr;           ///< Time
    int (*itemCount)(const ConversionSettings&) = nullptr; ///< Radio, List: items of the control
    int minimum = kTrackBarMin, maximum = kTrackBarMax;    ///< TrackBar: its range
};

/// Every field, in the order in which the dialog applies them. No field depends on another being
/// applied first, except that the cboFrameSize row chooses among the built-in items and
/// ConversionSettings::FCustomFrameSizes, which the dialog puts into the list before the index.
const std::vector<SettingsField>& SettingsFields();

/// The field named `name`, or nullptr.
const SettingsField* FindSettingsField(std::string_view name);

/// `value` brought into the range of the field's control, the way the control takes it from
/// `settings` (which supplies the custom frame sizes); Integer fields keep it. Only for fields
/// with an int member.
int ClampField(const SettingsField& field, const ConversionSettings& settings, int value);

/// Copies the field's value from `from` to `to`.
void CopyField(const SettingsField& field, const ConversionSettings& from, ConversionSettings& to);

} // namespace mc
