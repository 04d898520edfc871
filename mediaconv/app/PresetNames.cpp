#include "PresetNames.h"

#include "PresetStore.h"

namespace mc::app {

namespace {

// A member's text the way the list shows it: a string as it is, anything else as empty text.
QString TextOf(const nlohmann::ordered_json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

bool ReadPresetNames(const QString& path, PresetNames& out, QString& error) {
    out = PresetNames{};
    nlohmann::ordered_json doc;
    try {
        // The preset store's reader: the same limits on size, kind of file and nesting.
        doc = ReadPresetDocument(path.toStdString());
    } catch (const PresetStoreError& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
    if (!doc.is_object())
        return true;
    const QString defaultKey = TextOf(doc, "defaultkey");
    const auto list = doc.find("list");
    if (list == doc.end() || !list->is_array())
        return true;
    for (const auto& element : *list) {
        const QString key = TextOf(element, "key");
        out.Keys.append(key);
        out.Names.append(TextOf(element, "tempname"));
        if (key == defaultKey)
            out.Selected = static_cast<int>(out.Keys.size()) - 1;
    }
    return true;
}

} // namespace mc::app
