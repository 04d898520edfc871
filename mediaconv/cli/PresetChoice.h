#pragma once
// Which preset file and which preset of it a batch or --print uses: --presets FILE, or else the
// preset file of the window program mediaconv itself (the same data folder it uses); --preset
// NAME by key or by name, or else the file's "defaultkey".

#include "CliOptions.h"

#include "ConversionSettings.h"
#include "PresetStore.h"

#include <optional>
#include <string>

namespace mc::cli {

/// Where mediaconv keeps its preset file when its executable (and this one's) lies in
/// `exeFolder`: beside the program while it is not installed and the folder is writable, else
/// in the user's data folder ($XDG_DATA_HOME, or $HOME/.local/share, then
/// "/Tovalo/mediaconv/setting.json"), as the window program decides it. `installed` tells
/// whether the folder is a system folder of programs or lies beside a share folder with
/// mediaconv's menu entry; `writable` whether a file can be created in it.
std::string WindowPresetFileFor(const std::string& exeFolder, bool installed, bool writable,
                                const std::string& xdgDataHome, const std::string& home);

/// WindowPresetFileFor for the running executable and environment.
std::string WindowPresetFile();

/// The preset file to read: the value of --presets, else WindowPresetFile().
std::string PresetFileFor(const CliArgs& args);

/// The key of the preset `wanted` names in the open store: a preset whose key equals it (letters
/// A-Z compared without case, as the store compares keys), else the one preset whose name
/// ("tempname") equals it exactly. Returns nullopt with `error` set when none does, or when
/// several presets share that name.
std::optional<std::string> ResolvePreset(PresetStore& store, ConversionSettings& settings,
                                         const std::string& wanted, std::string& error);

/// The folder --output-dir names, absolute and with a trailing "/" (empty when the option is not
/// given). Returns false with `error` when it is given but is not an existing folder.
bool OutputDirOf(const CliArgs& args, std::string& folder, std::string& error);

/// Opens `store` into `settings` and loads the preset the command line chooses (--preset, by
/// key or name; else the file's "defaultkey"). Returns false with `error` when the file cannot
/// be read or the preset is not there.
bool LoadChosenPreset(const CliArgs& args, PresetStore& store, ConversionSettings& settings,
                      std::string& error);

} // namespace mc::cli
