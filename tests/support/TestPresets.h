#pragma once
// Preset files as the option dialog and the preset store write them, for tests of the programs
// that read them.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace mc::test {

/// A preset keyed `key` and named `name` with every member the option dialog stores: MP4 output
/// (grpFormats 7), video bit rate 500, audio 128, output beside the source, no overwriting. Tests
/// change the members they need; the order of the members stays.
nlohmann::ordered_json dialogPreset(const std::string& key, const std::string& name);

/// Writes the preset file `path` holding the presets `list` and the default key `defaultKey`, as
/// the store writes it (UTF-8 with a byte-order mark). Returns `path` as text.
std::string writePresetFile(const std::filesystem::path& path, const nlohmann::ordered_json& list,
                            const std::string& defaultKey);

} // namespace mc::test
