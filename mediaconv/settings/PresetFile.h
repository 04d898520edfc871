#pragma once
// The preset file (setting.json) on disk: reading it with limits, its text encodings (UTF-8 with
// or without a byte-order mark, UTF-16 with a mark), and writing it back with an atomic replace
// (a temporary file in the same folder renamed over the old one) as UTF-8 with a mark. What the
// presets in it mean is the preset store's part (PresetStore.h).

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace mc {

/// Any failure of the preset store: a file that cannot be read or written (with the file
/// system's error), a file that is not a valid preset file, or a preset member that does not
/// convert. The text is meant for the user.
class PresetStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Limits of what is read as a preset file. Real files hold a few kB and nest three levels.
constexpr size_t kMaxPresetFileBytes = size_t(16) << 20;
constexpr int kMaxPresetNesting = 64;

/// Reads a JSON document from a preset file: refuses anything but a regular file (without
/// blocking on a FIFO or device), a file larger than kMaxPresetFileBytes and a document nested
/// deeper than kMaxPresetNesting; decodes UTF-8 (with or without the byte-order mark) or UTF-16
/// with a mark, and parses the JSON. Throws PresetStoreError naming the file on any failure.
/// Checks nothing of the document's shape.
nlohmann::ordered_json ReadPresetDocument(const std::string& path);

/// Reads a preset file with ReadPresetDocument and checks that the root is an object with a
/// "list" array whose elements are objects. Throws PresetStoreError naming the file on any
/// failure.
nlohmann::ordered_json ReadPresetFile(const std::string& path);

/// Writes `doc` to `path` as indented UTF-8 with a byte-order mark, replacing the file
/// atomically. Throws PresetStoreError with the file system's error; the old file is then left
/// as it was.
void WritePresetFile(const std::string& path, const nlohmann::ordered_json& doc);

/// The kind of a JSON value as the error texts name it: "null", "boolean", "string", "array",
/// "object", "float" or "integer".
const char* JsonTypeName(const nlohmann::ordered_json& value);

} // namespace mc
