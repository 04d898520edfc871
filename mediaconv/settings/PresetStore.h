#pragma once
// The preset store: what the preset file (setting.json) means. It holds named, keyed copies of
// the stored subset of the conversion settings, plus the key of the preset used last
// ("defaultkey").
//
// The store keeps the whole file as one JSON document in memory from the first operation that
// needs it; every change is made there first and then the whole document is written back with
// WritePresetFile (PresetFile.h).

#include "ConversionSettings.h"
#include "KeyGenerator.h"
#include "PresetFile.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace mc {

/// Key and name of the preset written when the file is created.
extern const char* const kDefaultPresetKey;  // "8EC970CDA31C47098F7BA0B93F81EEDC"
extern const char* const kDefaultPresetName; // "默认模版"

/// The preset members 3 to 42 in the order in which they are saved and loaded (every preset has
/// them; the optional members that follow them are stored only when set).
const std::vector<std::string>& PresetMemberKeys();

/// The preset store of one preset file. Every operation that applies or reads settings takes the
/// settings object it works on; the store does not keep it.
class PresetStore {
public:
    /// `readOnly`: the store never writes the file (for tools that only read presets); a missing
    /// file is then an error instead of being created.
    explicit PresetStore(std::string path, bool readOnly = false);

    const std::string& Path() const { return m_path; }
    /// The name the Default preset gets when OpenPresetStore creates the file (kDefaultPresetName
    /// unless set: the window program names it in the user's language). Once written, the name
    /// is the user's data and is never changed by the store.
    void SetDefaultPresetName(std::string name) { m_defaultName = std::move(name); }
    /// True once the document has been read or created.
    bool IsOpen() const { return m_open; }
    /// The in-memory document (empty until opened).
    const nlohmann::ordered_json& Document() const { return m_doc; }

    /// Opens the store if it is not open yet. An existing file is read; its "defaultkey" goes to
    /// settings.FDefautTempleteKey and that preset is loaded into `settings` (nothing when it is
    /// missing). A missing file is created with the Default preset, which records `settings` as
    /// they are. Throws PresetStoreError; after a failed read the store stays closed and the file
    /// on disk is untouched.
    void OpenPresetStore(ConversionSettings& settings);

    /// The preset whose "key" equals `key` with the letters A-Z compared without case, or
    /// nullptr. Opens the store first when needed (may throw like OpenPresetStore). The pointer
    /// stays valid until the next change of the store.
    const nlohmann::ordered_json* FindFileExtJsonNode(ConversionSettings& settings,
                                                      const std::string& key);

    /// Applies the preset `key` to `settings`: sets "defaultkey" to `key`, writes the file, then
    /// applies the members in their fixed order. Returns false (changing nothing) when there is
    /// no such preset. Throws PresetStoreError when the write fails (settings unchanged) or when a
    /// member is missing or does not convert (the members before it are applied).
    bool LoadFileSetting(ConversionSettings& settings, const std::string& key);

    /// Stores `settings` as the preset `key` named `name` (replacing it in place, or appending a
    /// new one), makes it the "defaultkey" and writes the file. Throws PresetStoreError when the
    /// write fails (the in-memory store keeps the change).
    void SaveFileSetting(const ConversionSettings& settings, const std::string& key,
                         const std::string& name);

    /// Removes the preset `key` (when present) and writes the file. Returns false when opening or
    /// the write failed (LastError() tells why); the preset stays removed from memory.
    bool DeleteSetting(ConversionSettings& settings, const std::string& key);

    /// Writes the whole document once more (e.g. when the option dialog goes away). Does nothing
    /// while the store is closed. Throws PresetStoreError.
    void WriteFile();

    /// Error text of the last DeleteSetting that returned false.
    const std::string& LastError() const { return m_lastError; }

private:
    nlohmann::ordered_json* findPreset(const std::string& key);

    std::string m_path;
    nlohmann::ordered_json m_doc;
    bool m_open = false;
    bool m_readOnly = false;
    std::string m_defaultName = kDefaultPresetName;
    std::string m_lastError;
};

} // namespace mc
