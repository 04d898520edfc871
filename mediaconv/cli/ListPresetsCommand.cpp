// --list-presets FILE: the key and name of every preset of a preset file, one per line.

#include "CliMode.h"

#include "PresetStore.h"

#include <iostream>
#include <sstream>

namespace mc::cli {

namespace {

const char* const kUsage = "--list-presets FILE";

std::string text(const nlohmann::ordered_json& node, const char* member) {
    const auto it = node.find(member);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One line per preset: key, a tab, the name; the preset named by "defaultkey" ends with a tab
// and "default".
int RunListPresets(const CliArgs& args) {
    if (!args.sources.empty())
        return Fail("--list-presets takes no source files (\"" + args.sources[0] + "\")");
    const std::string path = args.Value("--list-presets");
    nlohmann::ordered_json doc;
    try {
        doc = ReadPresetFile(path);
    } catch (const PresetStoreError& e) {
        return Fail(e.what());
    }
    const std::string defaultKey = text(doc, "defaultkey");
    std::ostringstream out;
    for (const auto& preset : doc["list"]) {
        const std::string key = text(preset, "key");
        out << key << "\t" << text(preset, "tempname");
        if (!key.empty() && key == defaultKey)
            out << "\tdefault";
        out << "\n";
    }
    std::cout << out.str() << std::flush;
    return 0;
}

const bool registered =
    RegisterMode({"--list-presets", kListMode, "--list-presets", kUsage, &RunListPresets});

} // namespace

} // namespace mc::cli
