/*
 * Builds preset JSON for tests: dialogPreset() fills in a fixed template, and writePresetFile()
 * wraps a list of presets in the outer document and stores it. Ordered JSON keeps the members in
 * the order in which they are written here.
 */
#include "TestPresets.h"

#include <fstream>

namespace mc::test {

nlohmann::ordered_json dialogPreset(const std::string& key, const std::string& name) {
    nlohmann::ordered_json p = nlohmann::ordered_json::parse(R"({
      "key": "", "tempname": "",
      "AudioOutputHook": false, "VideoInputHook": false, "VideoOutputHook": false,
      "grpAudioChannels": 0, "grpAudioSampleRate": 0, "cboFrameSize": -1, "ComboSpeed": 0,
      "ComboWaterPosition": 0, "grpFrameRate": 0, "grpAudioCodec": 0, "grpVideoCodec": 0,
      "edtAudioBitRate": "128", "edtVideoBitRate": "500", "muxing": "99999",
      "grpAspectRatio": 0, "chkCutClipChecked": false, "chkCutClipEnabled": false,
      "grpFormats": 7, "FEndTime": 0, "FStartTime": -1, "chkCrop": false,
      "FVideoStreamIndex": 0, "chkVertFlip": false, "chkHoriFlip": false,
      "chkDeinterlace": false, "chkNegate": false, "chkRotate": false, "edtRotate": "45",
      "chkBrightness": false, "chkSaturation": false, "chkHue": false, "trbBrightness": 0,
      "trbSaturation": 10, "trbHue": 0, "chkWaterMark": false, "EditWaterPicPath": "",
      "chkAudioHook": false, "grpNorm": 1, "edtOutPath": "<和原文件相同的目录>",
      "chkOverwrite": false})");
    // Both members already stand in the template, so assigning replaces their values and leaves
    // them in first and second place; a new member would go to the end.
    p["key"] = key;
    p["tempname"] = name;
    return p;
}

std::string writePresetFile(const std::filesystem::path& path, const nlohmann::ordered_json& list,
                            const std::string& defaultKey) {
    const nlohmann::ordered_json doc = {
        {"filelist", nlohmann::ordered_json::array()}, {"list", list}, {"defaultkey", defaultKey}};
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << "\xEF\xBB\xBF" << doc.dump(2);
    return path.string();
}

} // namespace mc::test
