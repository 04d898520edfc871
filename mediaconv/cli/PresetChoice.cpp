/*
 * Settles which preset file is read, which preset in it is loaded and which folder takes the
 * outputs, reporting problems through `error`. LoadChosenPreset works on a store already given its
 * path, opens it, has ResolvePreset turn a typed name into a key, and loads by that key. Opening
 * has to come first, since the default key and the searched document come from it.
 */
#include "PresetChoice.h"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace mc::cli {

namespace fs = std::filesystem;

std::string WindowPresetFileFor(const std::string& exeFolder, bool installed, bool writable,
                                const std::string& xdgDataHome, const std::string& home) {
    // An uninstalled program in a writable /opt/mc uses /opt/mc/setting.json; if either condition
    // fails, the user's data folder is used.
    if (!installed && writable)
        return exeFolder + "/setting.json";
    // The XDG rule: a relative $XDG_DATA_HOME is ignored.
    const std::string data =
        !xdgDataHome.empty() && xdgDataHome[0] == '/' ? xdgDataHome : home + "/.local/share";
    return data + "/Tovalo/mediaconv/setting.json";
}

std::string WindowPresetFile() {
    std::error_code ec;
    // The canonical path resolves links, so a program started through a link is judged by the
    // folder of its real file. If that fails, the current folder stands in.
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    const std::string folder = ec ? fs::current_path(ec).string() : exe.parent_path().string();
    bool installed = false;
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/games"})
        installed = installed || folder == system;
    // Covers other install prefixes: a program in /opt/x/bin looks for the menu entry under
    // /opt/x/share.
    installed =
        installed || fs::exists(folder + "/../share/applications/com.tovalo.mediaconv.desktop", ec);
    const bool writable = ::access(folder.c_str(), W_OK) == 0;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    return WindowPresetFileFor(folder, installed, writable, xdg ? xdg : "", home ? home : "");
}

std::string PresetFileFor(const CliArgs& args) {
    // Presence decides, not content: an empty --presets value is passed on and does not fall back
    // to the default file.
    return args.Has("--presets") ? args.Value("--presets") : WindowPresetFile();
}

std::optional<std::string> ResolvePreset(PresetStore& store, ConversionSettings& settings,
                                         const std::string& wanted, std::string& error) {
    // Keys are tried first, so a preset whose key matches wins over another whose name is the same
    // text. The key is returned as the file spells it.
    if (const auto* preset = store.FindFileExtJsonNode(settings, wanted)) {
        const auto key = preset->find("key");
        return key != preset->end() && key->is_string() ? key->get<std::string>() : wanted;
    }
    std::optional<std::string> found;
    const auto& doc = store.Document();
    const auto list = doc.find("list");
    if (list != doc.end() && list->is_array()) {
        for (const auto& preset : *list) {
            if (!preset.is_object())
                continue;
            const auto name = preset.find("tempname");
            const auto key = preset.find("key");
            if (name == preset.end() || !name->is_string() || name->get<std::string>() != wanted)
                continue;
            // The loop runs on after a hit just to reach this test; a shared name is refused so
            // that file order does not silently pick one.
            if (found) {
                error = "several presets are named \"" + wanted + "\" in " + store.Path() +
                        "; give the key of one (mediaconv-cli --list-presets " + store.Path() + ")";
                return std::nullopt;
            }
            // A preset without a text key still counts as found, with an empty key, so a second
            // one of that name is noticed.
            found = key != preset.end() && key->is_string() ? key->get<std::string>() : "";
        }
    }
    if (!found)
        error = "the preset \"" + wanted + "\" is not in " + store.Path();
    return found;
}

bool OutputDirOf(const CliArgs& args, std::string& folder, std::string& error) {
    folder.clear();
    if (!args.Has("--output-dir"))
        return true;
    const std::string given = args.Value("--output-dir");
    std::error_code ec;
    // Passing `ec` makes a path that cannot be examined count as no folder instead of throwing.
    if (given.empty() || !fs::is_directory(given, ec)) {
        error = "--output-dir: \"" + given + "\" is not a folder";
        return false;
    }
    // In /home/u, "clips" becomes /home/u/clips and gains its slash below, while "." normalises to
    // /home/u/ and already has one.
    folder = fs::absolute(given, ec).lexically_normal().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return true;
}

bool LoadChosenPreset(const CliArgs& args, PresetStore& store, ConversionSettings& settings,
                      std::string& error) {
    const std::string& file = store.Path();
    try {
        struct stat st {};
        // Only the default file is tested here, to explain that it appears once mediaconv has run;
        // a file named by --presets goes straight to the store.
        if (!args.Has("--presets") && ::stat(file.c_str(), &st) != 0) {
            error = "no preset file: mediaconv keeps its presets in " + file +
                    " once it has run; or give one with --presets FILE";
            return false;
        }
        store.OpenPresetStore(settings); // loads the file's "defaultkey" preset
        std::string key = settings.FDefautTempleteKey;
        if (args.Has("--preset")) {
            const std::optional<std::string> chosen =
                ResolvePreset(store, settings, args.Value("--preset"), error);
            if (!chosen)
                return false;
            key = *chosen;
        }
        // Reached with either the file's default key or the resolved one, so the two messages tell
        // a bad "defaultkey" from a bad choice.
        if (!store.LoadFileSetting(settings, key)) {
            if (!args.Has("--preset"))
                error = "the preset file " + file +
                        " names no default preset (its \"defaultkey\" \"" + key +
                        "\" matches no \"key\"); choose one with --preset NAME";
            else
                error = "the preset \"" + key + "\" is not in " + file;
            return false;
        }
    } catch (const PresetStoreError& e) {
        error = e.what();
        return false;
    }
    return true;
}

} // namespace mc::cli
