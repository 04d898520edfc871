#pragma once
// Reading the preset names of setting.json for the preset combo. No widgets.

#include <QString>
#include <QStringList>

namespace mc::app {

struct PresetNames {
    QStringList Names; ///< "tempname" of every element of "list", in file order
    QStringList Keys;  ///< "key" of the same elements
    int Selected = -1; ///< the last element whose key equals "defaultkey" exactly, or -1
};

/// Reads `path` with the preset store's reader (its limits included). Returns false with `error`
/// set when the file cannot be read, is not a regular file, is too large or too deeply nested,
/// or is not valid JSON; a missing "list" array gives no names. Absent members, and members
/// that are not strings, read as empty texts.
bool ReadPresetNames(const QString& path, PresetNames& out, QString& error);

} // namespace mc::app
