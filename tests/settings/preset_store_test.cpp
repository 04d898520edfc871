// Preset store: the file format, round trips, lookups, failure rules and the safe rewrite.

#include "FifoRelease.h"
#include "PresetStore.h"
#include "TestFolder.h"
#include "TestPresets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mc;
using namespace mc::test;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Parses what the store wrote, checking the byte-order mark on the way.
ordered_json ReadWritten(const std::string& path) {
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    return ordered_json::parse(bytes.substr(3));
}

// The text of the PresetStoreError that `op` throws; "(no error)" when it throws none.
std::string StoreError(const std::function<void()>& op) {
    try {
        op();
    } catch (const PresetStoreError& e) {
        return e.what();
    }
    return "(no error)";
}

std::vector<std::string> Keys(const ordered_json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it)
        k.push_back(it.key());
    return k;
}

// The Default preset of a fresh dialog, member for member, in file order.
ordered_json FreshDefaultPreset() {
    return ordered_json::parse(R"({
      "key": "8EC970CDA31C47098F7BA0B93F81EEDC", "tempname": "默认模版",
      "AudioOutputHook": false, "VideoInputHook": false, "VideoOutputHook": false,
      "grpAudioChannels": 0, "grpAudioSampleRate": 0, "cboFrameSize": -1, "ComboSpeed": 0,
      "ComboWaterPosition": 0, "grpFrameRate": 0, "grpAudioCodec": 0, "grpVideoCodec": 0,
      "edtAudioBitRate": "128", "edtVideoBitRate": "0", "muxing": "99999", "grpAspectRatio": 0,
      "chkCutClipChecked": false, "chkCutClipEnabled": false, "grpFormats": 7, "FEndTime": 0,
      "FStartTime": -1, "chkCrop": false, "FVideoStreamIndex": 0, "chkVertFlip": false,
      "chkHoriFlip": false, "chkDeinterlace": false, "chkNegate": false, "chkRotate": false,
      "edtRotate": "45", "chkBrightness": false, "chkSaturation": false, "chkHue": false,
      "trbBrightness": 0, "trbSaturation": 10, "trbHue": 0, "chkWaterMark": false,
      "EditWaterPicPath": "", "chkAudioHook": false, "grpNorm": 1,
      "edtOutPath": "<和原文件相同的目录>", "chkOverwrite": false,
      "chkKeepAllTracks": true})");
}

// A settings object in which every stored member differs from the defaults.
ConversionSettings Edited() {
    ConversionSettings s;
    s.chkAudioHook.checked = true;
    s.chkVideoInputHook.checked = true;
    s.chkVideoOutputHook.checked = true;
    s.grpAudioChannels = 2;
    s.grpAudioSampleRate = 3;
    s.cboFrameSize = 27;
    s.ComboSpeed = 4;
    s.ComboWaterPosition = 3;
    s.grpFrameRate = 2;
    s.grpAudioCodec = 4;
    s.grpVideoCodec = 3;
    s.edtAudioBitRate = "192";
    s.edtVideoBitRate = "2500";
    s.muxing = "1024";
    s.grpAspectRatio = 2;
    s.chkCutClip = {true, true};
    s.grpFormats = 5;
    s.FStartTime = 3000000000LL; // 50 minutes: beyond 32 bits
    s.FEndTime = 4000000000LL;
    s.chkCrop.checked = true;
    s.FVideoStreamIndex = 1;
    s.chkVertFlip.checked = s.chkHoriFlip.checked = s.chkDeinterlace.checked = true;
    s.chkNegate.checked = s.chkRotate.checked = true;
    s.edtRotate = "90";
    s.chkBrightness.checked = s.chkSaturation.checked = s.chkHue.checked = true;
    s.trbBrightness = -20;
    s.trbSaturation = 55;
    s.trbHue = 100;
    s.chkWaterMark.checked = true;
    s.EditWaterPicPath = "/home/张/logo.png";
    s.grpNorm = 2;
    s.edtOutPath = "/media/out/";
    s.chkOverwrite.checked = true;
    return s;
}

void ExpectSameStored(const ConversionSettings& a, const ConversionSettings& b) {
    EXPECT_EQ(a.chkAudioHook, b.chkAudioHook);
    EXPECT_EQ(a.chkVideoInputHook, b.chkVideoInputHook);
    EXPECT_EQ(a.chkVideoOutputHook, b.chkVideoOutputHook);
    EXPECT_EQ(a.grpAudioChannels, b.grpAudioChannels);
    EXPECT_EQ(a.grpAudioSampleRate, b.grpAudioSampleRate);
    EXPECT_EQ(a.cboFrameSize, b.cboFrameSize);
    EXPECT_EQ(a.ComboSpeed, b.ComboSpeed);
    EXPECT_EQ(a.ComboWaterPosition, b.ComboWaterPosition);
    EXPECT_EQ(a.grpFrameRate, b.grpFrameRate);
    EXPECT_EQ(a.grpAudioCodec, b.grpAudioCodec);
    EXPECT_EQ(a.grpVideoCodec, b.grpVideoCodec);
    EXPECT_EQ(a.edtAudioBitRate, b.edtAudioBitRate);
    EXPECT_EQ(a.edtVideoBitRate, b.edtVideoBitRate);
    EXPECT_EQ(a.muxing, b.muxing);
    EXPECT_EQ(a.grpAspectRatio, b.grpAspectRatio);
    EXPECT_EQ(a.chkCutClip, b.chkCutClip);
    EXPECT_EQ(a.grpFormats, b.grpFormats);
    EXPECT_EQ(a.FEndTime, b.FEndTime);
    EXPECT_EQ(a.FStartTime, b.FStartTime);
    EXPECT_EQ(a.chkCrop.checked, b.chkCrop.checked);
    EXPECT_EQ(a.FVideoStreamIndex, b.FVideoStreamIndex);
    EXPECT_EQ(a.chkVertFlip.checked, b.chkVertFlip.checked);
    EXPECT_EQ(a.chkHoriFlip.checked, b.chkHoriFlip.checked);
    EXPECT_EQ(a.chkDeinterlace.checked, b.chkDeinterlace.checked);
    EXPECT_EQ(a.chkNegate.checked, b.chkNegate.checked);
    EXPECT_EQ(a.chkRotate.checked, b.chkRotate.checked);
    EXPECT_EQ(a.edtRotate, b.edtRotate);
    EXPECT_EQ(a.chkBrightness.checked, b.chkBrightness.checked);
    EXPECT_EQ(a.chkSaturation.checked, b.chkSaturation.checked);
    EXPECT_EQ(a.chkHue.checked, b.chkHue.checked);
    EXPECT_EQ(a.trbBrightness, b.trbBrightness);
    EXPECT_EQ(a.trbSaturation, b.trbSaturation);
    EXPECT_EQ(a.trbHue, b.trbHue);
    EXPECT_EQ(a.chkWaterMark.checked, b.chkWaterMark.checked);
    EXPECT_EQ(a.EditWaterPicPath, b.EditWaterPicPath);
    EXPECT_EQ(a.grpNorm, b.grpNorm);
    EXPECT_EQ(a.edtOutPath, b.edtOutPath);
    EXPECT_EQ(a.chkOverwrite.checked, b.chkOverwrite.checked);
}

// Runs `fn` with writes beyond `bytes` failing (as on a full disk).
template <class Fn> void WithFileSizeLimit(rlim_t bytes, Fn fn) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
    fn();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace

TEST(PresetStore, FirstStartWritesTheDefaultPresetMemberForMember) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s);
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(s.FDefautTempleteKey, kDefaultPresetKey);

    const ordered_json doc = ReadWritten(path);
    EXPECT_EQ(Keys(doc), (std::vector<std::string>{"filelist", "list", "defaultkey"}));
    EXPECT_EQ(doc["filelist"], ordered_json::array());
    ASSERT_EQ(doc["list"].size(), 1u);
    const ordered_json expected = FreshDefaultPreset();
    EXPECT_EQ(Keys(doc["list"][0]), Keys(expected));
    EXPECT_EQ(doc["list"][0].dump(), expected.dump());
    EXPECT_EQ(doc["defaultkey"], kDefaultPresetKey);
    EXPECT_EQ(PresetMemberKeys().size(), 40u);
    // Indented for reading.
    EXPECT_NE(readFile(path).find("\n  \"list\""), std::string::npos);
}

TEST(PresetStore, RoundTripRestoresEveryStoredSetting) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    const ConversionSettings edited = Edited();
    {
        ConversionSettings s;
        PresetStore store(path);
        store.OpenPresetStore(s);
        store.SaveFileSetting(edited, "ABCDEF0123456789ABCDEF0123456789", "我的模版");
    }
    // 64-bit cut points are written whole.
    const ordered_json doc = ReadWritten(path);
    EXPECT_EQ(doc["list"][1]["FStartTime"].get<int64_t>(), 3000000000LL);
    EXPECT_EQ(doc["list"][1]["tempname"], "我的模版");
    EXPECT_EQ(Keys(doc["list"][1]), Keys(FreshDefaultPreset()));

    // A new run: opening loads the "defaultkey" preset, which is the one saved last.
    ConversionSettings loaded;
    loaded.edtCropTop = "7"; // not stored: stays as it is
    PresetStore store(path);
    store.OpenPresetStore(loaded);
    EXPECT_EQ(loaded.FDefautTempleteKey, "ABCDEF0123456789ABCDEF0123456789");
    ExpectSameStored(loaded, edited);
    EXPECT_EQ(loaded.edtCropTop, "7");
    EXPECT_TRUE(loaded.CropEditsEnabled()); // the loaded chkCrop applies its enabling rule

    // And back to the Default preset.
    ASSERT_TRUE(store.LoadFileSetting(loaded, kDefaultPresetKey));
    ConversionSettings defaults;
    defaults.FStartTime = -1; // an unset cut range comes back as -1 and 0
    defaults.FEndTime = 0;
    ExpectSameStored(loaded, defaults);
    EXPECT_FALSE(loaded.CropEditsEnabled());
}

TEST(PresetStore, CutTimesWrittenBy32BitRuleLoadTheSame) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ordered_json doc = ordered_json::parse(R"({"filelist":[],"list":[],"defaultkey":"K"})");
    ordered_json p = FreshDefaultPreset();
    p["key"] = "K";
    p["FStartTime"] = -5000;    // negative 32-bit value widens with its sign
    p["FEndTime"] = 2147483647; // the largest 32-bit value
    doc["list"].push_back(p);
    writeFile(path, doc.dump());
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s);
    EXPECT_EQ(s.FStartTime, -5000);
    EXPECT_EQ(s.FEndTime, 2147483647);
    // Saving them again writes the same numbers.
    store.SaveFileSetting(s, "K", "x");
    EXPECT_EQ(ReadWritten(path)["list"][0]["FStartTime"], -5000);
    EXPECT_EQ(ReadWritten(path)["list"][0]["FEndTime"], 2147483647);
}

TEST(PresetStore, LookupIgnoresLetterCaseOfAToZ) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    writeFile(path, R"({"list":[{"key":"abcDEF","tempname":"a"},{"tempname":"no key"},
                                 {"key":"","tempname":"empty"},{"key":"ÄX","tempname":"u"}],
                       "defaultkey":"none"})");
    ConversionSettings s;
    PresetStore store(path);
    const ordered_json* p = store.FindFileExtJsonNode(s, "ABCdef");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((*p)["tempname"], "a");
    p = store.FindFileExtJsonNode(s, "");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((*p)["tempname"], "no key"); // absent "key" reads as empty text
    p = store.FindFileExtJsonNode(s, "Äx");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(store.FindFileExtJsonNode(s, "äX"), nullptr); // only A-Z change case
    EXPECT_EQ(store.FindFileExtJsonNode(s, "missing"), nullptr);
}

TEST(PresetStore, LoadWritesDefaultKeyInTheCallersCase) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s);
    EXPECT_FALSE(store.LoadFileSetting(s, "NOSUCHKEY"));
    EXPECT_EQ(ReadWritten(path)["defaultkey"], kDefaultPresetKey);
    EXPECT_TRUE(store.LoadFileSetting(s, "8ec970cda31c47098f7ba0b93f81eedc"));
    EXPECT_EQ(ReadWritten(path)["defaultkey"], "8ec970cda31c47098f7ba0b93f81eedc");
}

TEST(PresetStore, SavingAgainKeepsPlaceAndMemberOrderAndAppendsMissingMembers) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    // A preset written by another version: members in another order, some missing, one extra.
    writeFile(path, R"({"filelist":[],"list":[
        {"key":"A","tempname":"first","grpFormats":2,"extra":1,"chkCrop":true},
        {"key":"B","tempname":"second"}],"defaultkey":"none"})");
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s); // "none" names no preset: nothing is loaded
    s.grpFormats = 13;
    store.SaveFileSetting(s, "A", "renamed");
    const ordered_json doc = ReadWritten(path);
    ASSERT_EQ(doc["list"].size(), 2u);
    const ordered_json& a = doc["list"][0];
    EXPECT_EQ(a["tempname"], "renamed");
    EXPECT_EQ(a["grpFormats"], 13);
    std::vector<std::string> keys = Keys(a);
    std::vector<std::string> expected = {"key", "tempname", "grpFormats", "extra", "chkCrop"};
    for (const auto& k : PresetMemberKeys())
        if (k != "grpFormats" && k != "chkCrop")
            expected.push_back(k);
    expected.push_back("chkKeepAllTracks"); // on in new settings, so stored
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(doc["list"][1]["tempname"], "second");
    EXPECT_EQ(doc["defaultkey"], "A");
}

TEST(PresetStore, DeleteRewritesTheFileAndKeepsDefaultKey) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s);
    store.SaveFileSetting(s, "K2", "two");
    EXPECT_TRUE(store.DeleteSetting(s, "not-there"));
    EXPECT_EQ(ReadWritten(path)["list"].size(), 2u);
    EXPECT_TRUE(store.DeleteSetting(s, "k2"));
    const ordered_json doc = ReadWritten(path);
    EXPECT_EQ(doc["list"].size(), 1u);
    EXPECT_EQ(doc["defaultkey"], "K2");
    // The next run opens a store whose "defaultkey" names no preset: nothing is loaded.
    ConversionSettings next;
    next.grpFormats = 3;
    PresetStore again(path);
    again.OpenPresetStore(next);
    EXPECT_EQ(next.grpFormats, 3);
    EXPECT_EQ(next.FDefautTempleteKey, "K2");
}

TEST(PresetStore, ValuesAreConvertedOrRefusedAsTheReaderDoes) {
    struct Row {
        const char* member;
        const char* json;  // value, or nullptr to remove the member
        const char* error; // expected part of the error text, or nullptr when it loads
    };
    const Row rows[] = {
        {"grpFormats", "null", nullptr},   // null reads as 0
        {"grpFormats", "\"12\"", nullptr}, // a number as text
        {"grpFormats", "true", nullptr},
        {"grpFormats", "\"abc\"", "cannot convert string \"abc\" to integer"},
        {"grpFormats", "[1]", "cannot convert array to integer"},
        {"grpFormats", "{}", "cannot convert object to integer"},
        {"grpFormats", nullptr, "cannot convert a missing value to integer"},
        {"chkCrop", "2", nullptr}, // a non-zero number is true
        {"chkCrop", "\"true\"", nullptr},
        {"chkCrop", "null", "cannot convert null to boolean"},
        {"chkCrop", "\"yes please\"", "cannot convert string \"yes please\" to boolean"},
        {"chkCrop", nullptr, "cannot convert a missing value to boolean"},
        {"FStartTime", "\"x\"", "cannot convert string \"x\" to integer"},
        {"edtAudioBitRate", nullptr, nullptr}, // a missing string reads as empty text
        {"edtAudioBitRate", "64", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.member) + " = " + (r.json ? r.json : "(missing)"));
        TempFolder dir;
        const std::string path = dir.file("setting.json");
        ordered_json preset = FreshDefaultPreset();
        preset["key"] = "K";
        preset["ComboSpeed"] = 5; // member 9: before every member of the table
        preset["grpNorm"] = 2;    // member 40: after every member of the table
        if (r.json)
            preset[r.member] = ordered_json::parse(r.json);
        else
            preset.erase(r.member);
        ordered_json doc = {{"filelist", ordered_json::array()},
                            {"list", ordered_json::array({preset})},
                            {"defaultkey", "old"}};
        writeFile(path, doc.dump());
        ConversionSettings s;
        PresetStore store(path);
        store.OpenPresetStore(s);
        if (!r.error) {
            EXPECT_TRUE(store.LoadFileSetting(s, "K"));
            EXPECT_EQ(s.grpNorm, 2);
            continue;
        }
        const std::string e = StoreError([&] { store.LoadFileSetting(s, "K"); });
        EXPECT_NE(e.find(r.error), std::string::npos) << e;
        EXPECT_NE(e.find(r.member), std::string::npos) << e;
        EXPECT_EQ(s.ComboSpeed, 5); // applied before the failing member
        EXPECT_EQ(s.grpNorm, 1);    // never reached
        EXPECT_EQ(ReadWritten(path)["defaultkey"], "K");
    }
    // The converted values themselves.
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ordered_json preset = FreshDefaultPreset();
    preset["key"] = "K";
    preset["grpFormats"] = "12";
    preset["chkCrop"] = 2;
    preset["edtAudioBitRate"] = 64;
    preset.erase("edtRotate");
    writeFile(path, ordered_json({{"list", ordered_json::array({preset})}}).dump());
    ConversionSettings s;
    PresetStore store(path);
    ASSERT_TRUE(store.LoadFileSetting(s, "K"));
    EXPECT_EQ(s.grpFormats, 12);
    EXPECT_TRUE(s.chkCrop.checked);
    EXPECT_EQ(s.edtAudioBitRate, "64");
    EXPECT_EQ(s.edtRotate, "");
}

TEST(PresetStore, StoredIndexesAreClampedLikeTheControls) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ordered_json preset = FreshDefaultPreset();
    preset["key"] = "K";
    preset["grpFormats"] = 99;   // radio group beyond the end: the last item
    preset["grpNorm"] = -4;      // below -1: none
    preset["cboFrameSize"] = 33; // a custom size of an earlier run: none
    preset["ComboSpeed"] = 9;    // drop-down list outside: none
    preset["trbBrightness"] = 250;
    preset["trbHue"] = -9999;
    writeFile(path, ordered_json({{"list", ordered_json::array({preset})}}).dump());
    ConversionSettings s;
    PresetStore store(path);
    ASSERT_TRUE(store.LoadFileSetting(s, "K"));
    EXPECT_EQ(s.grpFormats, 22);
    EXPECT_EQ(s.grpNorm, -1);
    EXPECT_EQ(s.cboFrameSize, -1);
    EXPECT_EQ(s.ComboSpeed, -1);
    EXPECT_EQ(s.trbBrightness, 100);
    EXPECT_EQ(s.trbHue, -100);
    // With custom sizes added in this run, the stored index chooses one of them.
    ConversionSettings withCustom;
    withCustom.FCustomFrameSizes = {"720x480", "1000x500"};
    ASSERT_TRUE(store.LoadFileSetting(withCustom, "K"));
    EXPECT_EQ(withCustom.cboFrameSize, 33);
    EXPECT_EQ(withCustom.FrameSizeText(), "1000x500");
}

TEST(PresetStore, ReadsUtf8WithoutMarkAndUtf16WithMark) {
    const std::string json = R"({"list":[{"key":"K","tempname":"默认模版 𝄞"}],"defaultkey":"K"})";
    auto utf16 = [&](bool big) {
        // UTF-8 -> UTF-16 for this text (BMP characters and one surrogate pair).
        std::u16string u;
        for (size_t i = 0; i < json.size();) {
            unsigned char c = static_cast<unsigned char>(json[i]);
            uint32_t cp;
            int n;
            if (c < 0x80) {
                cp = c;
                n = 1;
            } else if (c < 0xE0) {
                cp = c & 0x1F;
                n = 2;
            } else if (c < 0xF0) {
                cp = c & 0x0F;
                n = 3;
            } else {
                cp = c & 0x07;
                n = 4;
            }
            for (int k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(json[i + k]) & 0x3F);
            i += n;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                u += char16_t(0xD800 + (cp >> 10));
                u += char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                u += char16_t(cp);
            }
        }
        std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t ch : u) {
            const char hi = static_cast<char>(ch >> 8), lo = static_cast<char>(ch & 0xFF);
            bytes += big ? hi : lo;
            bytes += big ? lo : hi;
        }
        return bytes;
    };
    const std::string forms[] = {json, "\xEF\xBB\xBF" + json, utf16(false), utf16(true)};
    for (const auto& bytes : forms) {
        TempFolder dir;
        writeFile(dir.file("setting.json"), bytes);
        const ordered_json doc = ReadPresetFile(dir.file("setting.json"));
        EXPECT_EQ(doc["list"][0]["tempname"], "默认模版 𝄞");
    }
}

TEST(PresetStore, BrokenFilesGiveAClearErrorAndAreNeverOverwritten) {
    struct Row {
        const char* content;
        const char* error;
    };
    const Row rows[] = {
        {"{\"list\": [", "is not valid JSON"},
        {"", "is not valid JSON"},
        {"[1,2]", "its root is array"},
        {"{\"filelist\": []}", "has no \"list\" array"},
        {"{\"list\": {}}", "has no \"list\" array"},
        {"{\"list\": [{\"key\":\"a\"}, 3]}", "element 2 of \"list\" is integer"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.content);
        TempFolder dir;
        const std::string path = dir.file("setting.json");
        writeFile(path, r.content);
        ConversionSettings s;
        PresetStore store(path);
        const std::string e = StoreError([&] { store.OpenPresetStore(s); });
        EXPECT_NE(e.find(path), std::string::npos) << e;
        EXPECT_NE(e.find(r.error), std::string::npos) << e;
        EXPECT_FALSE(store.IsOpen());
        // Neither a save, a delete nor the final write replaces the broken file.
        EXPECT_THROW(store.SaveFileSetting(s, "X", "x"), PresetStoreError);
        EXPECT_FALSE(store.DeleteSetting(s, "X"));
        EXPECT_NE(store.LastError().find(path), std::string::npos);
        store.WriteFile();
        EXPECT_EQ(readFile(path), r.content);
    }
}

// Files no preset file looks like: each ends in the store's clear error at once, without
// blocking, running out of memory or overflowing the stack, and the store stays closed.
TEST(PresetStore, WhatNoPresetFileIsIsRefusedQuickly) {
    TempFolder dir;
    const std::string pad(std::size_t(17) << 20, ' ');
    auto nested = [](int levels) {
        return "{\"list\":[{\"key\":\"K\",\"tempname\":" + std::string(size_t(levels), '[') +
               std::string(size_t(levels), ']') + "}],\"defaultkey\":\"K\"}";
    };
    struct Row {
        const char* name;
        std::function<std::string()> make; // returns the path to open
        const char* error;
    };
    const Row rows[] = {
        {"/dev/zero", [] { return std::string("/dev/zero"); }, "not a regular file"},
        {"a FIFO",
         [&] {
             const std::string p = dir.file("fifo.json");
             mkfifo(p.c_str(), 0600);
             return p;
         },
         "not a regular file"},
        {"17 MB of blanks around a good document",
         [&] {
             writeFile(dir.file("big.json"), "{\"list\":[]," + pad + "\"filelist\":[]}");
             return dir.file("big.json");
         },
         "larger than 16 MB"},
        {"75,000 levels in a preset member",
         [&] {
             writeFile(dir.file("deep.json"), nested(75000));
             return dir.file("deep.json");
         },
         "nested more than 64 levels"},
        {"65 levels",
         [&] {
             writeFile(dir.file("deep65.json"), nested(62));
             return dir.file("deep65.json");
         },
         "nested more than 64 levels"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = r.make();
        // A FIFO gets a writer that goes away after a while, so that a reader that blocked on it
        // ends instead of hanging the test.
        const mc::test::FifoRelease release(path);
        ASSERT_TRUE(release.ok());
        ConversionSettings s;
        PresetStore store(path, true);
        const auto t0 = std::chrono::steady_clock::now();
        const std::string e = StoreError([&] { store.OpenPresetStore(s); });
        EXPECT_NE(e.find(path), std::string::npos) << e;
        EXPECT_NE(e.find(r.error), std::string::npos) << e;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_FALSE(store.IsOpen());
    }

    // Nesting up to the limit reads.
    writeFile(dir.file("ok.json"), nested(61));
    EXPECT_NO_THROW(ReadPresetFile(dir.file("ok.json")));
}

TEST(PresetStore, FailedWriteKeepsTheOldFileAndReportsTheSystemError) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s);
    const std::string before = readFile(path);
    ASSERT_GT(before.size(), 500u);

    ConversionSettings edited = Edited();
    WithFileSizeLimit(200, [&] {
        const std::string e = StoreError([&] { store.SaveFileSetting(edited, "NEW", "new"); });
        EXPECT_NE(e.find("File too large"), std::string::npos) << e;
        // LoadFileSetting writes before applying: a failed write changes no setting.
        ConversionSettings untouched = Edited();
        EXPECT_THROW(store.LoadFileSetting(untouched, kDefaultPresetKey), PresetStoreError);
        ExpectSameStored(untouched, Edited());
        EXPECT_FALSE(store.DeleteSetting(s, kDefaultPresetKey));
        EXPECT_NE(store.LastError().find("File too large"), std::string::npos);
    });
    EXPECT_EQ(readFile(path), before);
    // No temporary file is left behind.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // A folder that does not exist: the system's error text.
    PresetStore nowhere(dir.file("missing/setting.json"));
    const std::string e = StoreError([&] { nowhere.OpenPresetStore(s); });
    EXPECT_NE(e.find("No such file or directory"), std::string::npos) << e;
}

TEST(PresetStore, GencreateKeyIsARandomVersion4Guid) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string k = GencreateKey();
        ASSERT_EQ(k.size(), 32u);
        for (char c : k)
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << k;
        EXPECT_EQ(k[12], '4') << k;
        EXPECT_NE(std::string("89AB").find(k[16]), std::string::npos) << k;
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(PresetStore, ReadOnlyStoreNeverWrites) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ConversionSettings s;
    PresetStore missing(path, true);
    EXPECT_THROW(missing.OpenPresetStore(s), PresetStoreError);
    EXPECT_FALSE(fs::exists(path));

    {
        PresetStore writer(path);
        writer.OpenPresetStore(s);
        ConversionSettings other;
        other.grpFormats = fmtWebM;
        writer.SaveFileSetting(other, "K", "k");
        writer.LoadFileSetting(s, kDefaultPresetKey);
    }
    const std::string before = readFile(path);
    ConversionSettings loaded;
    PresetStore reader(path, true);
    ASSERT_TRUE(reader.LoadFileSetting(loaded, "K"));
    EXPECT_EQ(loaded.grpFormats, fmtWebM);
    reader.SaveFileSetting(loaded, "NEW", "new");
    EXPECT_TRUE(reader.DeleteSetting(loaded, kDefaultPresetKey));
    reader.WriteFile();
    EXPECT_EQ(readFile(path), before);
}

// A control character in a member that names a file or folder is refused when the preset is
// loaded, with the member named; nothing of that preset is applied, the rest of the file is used.
TEST(PresetStore, PathMembersWithControlCharactersAreRefused) {
    struct Row {
        const char* member;
        std::string value;
        const char* error; // expected part of the error text, or nullptr when it loads
    };
    const Row rows[] = {
        {"edtOutPath", std::string("/\0x/", 4), "U+0000"},
        {"edtOutPath", "/a\nb/", "U+000A"},
        {"edtOutPath",
         "/a\x7f"
         "b/",
         "U+007F"},
        {"EditWaterPicPath", "/w/logo\x01.png", "U+0001"},
        {"edtOutPath", "/视频/with blanks/", nullptr},
        {"edtRotate",
         std::string("4\0"
                     "5",
                     3),
         nullptr}, // not a path
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.member);
        TempFolder dir;
        const std::string path = dir.file("setting.json");
        ordered_json bad = FreshDefaultPreset();
        bad["key"] = "BAD";
        bad["tempname"] = "edited on another machine";
        bad["grpNorm"] = 2;
        bad[r.member] = r.value;
        ordered_json good = FreshDefaultPreset();
        good["key"] = "GOOD";
        good["grpFormats"] = 3;
        const ordered_json doc = {{"filelist", ordered_json::array()},
                                  {"list", ordered_json::array({bad, good})},
                                  {"defaultkey", "BAD"}};
        writeFile(path, doc.dump());
        ConversionSettings s;
        PresetStore store(path);
        const std::string e = StoreError([&] { store.OpenPresetStore(s); });
        if (!r.error) {
            EXPECT_EQ(e, "(no error)");
            EXPECT_EQ(s.grpNorm, 2);
            continue;
        }
        EXPECT_NE(e.find(r.error), std::string::npos) << e;
        EXPECT_NE(e.find(r.member), std::string::npos) << e;
        EXPECT_NE(e.find("edited on another machine"), std::string::npos) << e;
        EXPECT_EQ(s.grpNorm, 1); // nothing of the preset applied
        EXPECT_EQ(ordered_json::parse(readFile(path))["defaultkey"], "BAD"); // not rewritten
        ASSERT_TRUE(store.IsOpen()); // the rest of the file is there
        ASSERT_TRUE(store.LoadFileSetting(s, "GOOD"));
        EXPECT_EQ(s.grpFormats, 3);
    }
}

// A save that was killed leaves its temporary file; the next save removes those of processes
// that no longer run and any older than a save could take, and nothing else.
TEST(PresetStore, SavesRemoveTemporaryFilesOfKilledSaves) {
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string live = std::to_string(getpid());
    struct Row {
        std::string name;
        bool old;     // last changed an hour ago
        bool removed; // expected to be gone after the save
    };
    const Row rows[] = {
        {".setting.json.Ab12Cd", true, true},                               // older form, old
        {".setting.json." + std::to_string(gone) + "-Xy12Zz", false, true}, // owner gone
        {".setting.json." + live + "-Qq12Ww", false, false},                // owner still runs
        {".setting.json." + live + "-Qq12Wx", true, true},                  // no save takes an hour
        {".setting.json.Fresh1", false, false},                             // older form, recent
        {".setting.json.bak", true, false},   // not a name a save makes
        {".other.json.Ab12Cd", true, false},  // another file's
        {"setting.json.Ab12Cd", true, false}, // not hidden
    };
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s);
    for (const Row& r : rows) {
        writeFile(dir.file(r.name), "{\"list\": [");
        if (r.old)
            fs::last_write_time(dir.file(r.name),
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    store.SaveFileSetting(Edited(), "NEW", "new");
    for (const Row& r : rows)
        EXPECT_EQ(fs::exists(dir.file(r.name)), !r.removed) << r.name;
}

// A preset file that is a symbolic link (kept in a dotfile repository, say) is written through
// the link: the link stays, its target gets the new document, replaced atomically.
TEST(PresetStore, ALinkedPresetFileIsWrittenThroughTheLink) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link -> what it points to
        bool targetExists;
        const char* target; // the file that holds the presets, relative to the folder
    };
    const Row rows[] = {
        {"relative link",
         {{"setting.json", "dotfiles/setting.json"}},
         true,
         "dotfiles/setting.json"},
        {"chain of links",
         {{"setting.json", "dotfiles/link.json"}, {"dotfiles/link.json", "real.json"}},
         true,
         "dotfiles/real.json"},
        {"link to a file not made yet",
         {{"setting.json", "dotfiles/setting.json"}},
         false,
         "dotfiles/setting.json"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempFolder dir;
        fs::create_directory(dir.file("dotfiles"));
        if (r.targetExists) {
            PresetStore first(dir.file(r.target));
            ConversionSettings s;
            first.OpenPresetStore(s);
        }
        for (const auto& [link, to] : r.links)
            ASSERT_EQ(::symlink(to.c_str(), dir.file(link).c_str()), 0) << link;
        ConversionSettings s;
        PresetStore store(dir.file("setting.json"));
        store.OpenPresetStore(s);
        store.SaveFileSetting(Edited(), "NEW", "new");
        for (const auto& [link, to] : r.links) {
            struct stat st {};
            ASSERT_EQ(::lstat(dir.file(link).c_str(), &st), 0) << link;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is no longer a link";
        }
        const ordered_json written = ReadWritten(dir.file(r.target));
        EXPECT_EQ(written["defaultkey"], "NEW");
        EXPECT_EQ(written["list"].size(), 2u);
        // nothing else was left in the folders: the links, the folder and the file
        int entries = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            (void)e;
            ++entries;
        }
        EXPECT_EQ(entries, int(r.links.size()) + 2);
    }
}

namespace {

// Every field of a watermark item, for comparing items read back with those saved.
std::string ItemText(const WatermarkItem& i) {
    std::ostringstream o;
    o << i.ImageShow << '|' << i.ImagePath << '|' << i.ImageLeft << ',' << i.ImageTop << ','
      << i.ImageW << ',' << i.ImageH << '|' << i.FontSize << '|' << i.FontColor << '|' << i.Key
      << '|' << i.FrameW << 'x' << i.FrameH << '|' << i.FontPixels << ',' << i.FontAscent << '|'
      << i.Text << '|' << i.FontFamily << '|' << i.SourcePath;
    return o.str();
}

WatermarkItem Item(bool picture, int n) {
    WatermarkItem i;
    i.ImageShow = picture;
    i.Key = "ABCDEF0123456789ABCDEF012345678" + std::to_string(n);
    i.ImageLeft = -3 + n;
    i.ImageTop = 17 * n;
    i.ImageW = 200 + n;
    i.ImageH = 100 + n;
    i.FontSize = 30 + n;
    i.FontColor = 0x00123456u + unsigned(n);
    i.FrameW = 1920;
    i.FrameH = 1080;
    i.FontPixels = 40 + n;
    i.FontAscent = 31 + n;
    i.Text = picture ? "" : "水印 \\ 100% " + std::to_string(n);
    i.FontFamily = picture ? "" : "DejaVu Sans";
    i.SourcePath = picture ? "/图片/logo " + std::to_string(n) + ".png" : "";
    i.ImagePath = picture ? (n == 2 ? i.SourcePath : "/tmp/work/" + i.Key + ".png")
                          : "/tmp/work/" + i.Key + ".txt";
    return i;
}

} // namespace

// Loudness, tracks and burned subtitles came after the first presets: each is stored only when
// it is set, a preset without them loads with them off, and saving such a preset unchanged
// writes it byte for byte as before.
TEST(PresetStore, LaterMembersAreStoredOnlyWhenSetAndAbsentMeansOff) {
    struct Row {
        const char* key;
        void (*set)(ConversionSettings&);
        ordered_json stored;
    };
    const Row rows[] = {
        {"chkLoudnorm", [](ConversionSettings& s) { s.chkLoudnorm.checked = true; }, true},
        {"grpLoudnessTarget", [](ConversionSettings& s) { s.grpLoudnessTarget = 2; }, 2},
        {"chkKeepAllTracks", [](ConversionSettings& s) { s.chkKeepAllTracks.checked = true; },
         true},
        {"cboBurnSubtitle", [](ConversionSettings& s) { s.cboBurnSubtitle = 0; }, 0},
    };
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    ordered_json old = FreshDefaultPreset();
    old.erase("chkKeepAllTracks");
    old["key"] = "OLD";
    writePresetFile(path, ordered_json::array({old}), "OLD");
    const std::string before = ReadWritten(path)["list"][0].dump();

    ConversionSettings s; // new settings have every track kept
    ASSERT_TRUE(s.chkKeepAllTracks.checked);
    PresetStore store(path);
    store.OpenPresetStore(s);
    EXPECT_FALSE(s.chkLoudnorm.checked);
    EXPECT_EQ(s.grpLoudnessTarget, 0);
    EXPECT_FALSE(s.chkKeepAllTracks.checked);
    EXPECT_EQ(s.cboBurnSubtitle, -1);
    store.SaveFileSetting(s, "OLD", old["tempname"].get<std::string>());
    EXPECT_EQ(ReadWritten(path)["list"][0].dump(), before);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        ConversionSettings one = s;
        row.set(one);
        store.SaveFileSetting(one, "ONE", "one");
        const ordered_json saved = ReadWritten(path)["list"][1];
        std::vector<std::string> keys = Keys(old);
        keys.push_back(row.key);
        EXPECT_EQ(Keys(saved), keys);
        EXPECT_EQ(saved[row.key], row.stored);
        ConversionSettings back;
        ASSERT_TRUE(store.LoadFileSetting(back, "ONE"));
        EXPECT_EQ(back.chkLoudnorm, one.chkLoudnorm);
        EXPECT_EQ(back.grpLoudnessTarget, one.grpLoudnessTarget);
        EXPECT_EQ(back.chkKeepAllTracks.checked, one.chkKeepAllTracks.checked);
        EXPECT_EQ(back.cboBurnSubtitle, one.cboBurnSubtitle);
    }
}

// The watermark items are kept with the preset, every field of them, under a key of their own
// that only presets with items have: a preset without items is written and read as before.
TEST(PresetStore, WatermarkItemsAreStoredWithThePresetThatHasThem) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    const std::string withItems = "0123456789ABCDEF0123456789ABCDEF";
    ConversionSettings edited = Edited();
    edited.chkWaterMark.checked = true;
    edited.FWaterItems = {Item(false, 1), Item(true, 2), Item(true, 3)};
    {
        ConversionSettings s;
        PresetStore store(path);
        store.OpenPresetStore(s);
        store.SaveFileSetting(edited, withItems, "带水印");
    }
    ordered_json doc = ReadWritten(path);
    EXPECT_EQ(doc["list"][0].dump(), FreshDefaultPreset().dump()); // no items: as before
    std::vector<std::string> keys = Keys(FreshDefaultPreset());
    keys.push_back("WaterItems");
    EXPECT_EQ(Keys(doc["list"][1]), keys);

    // A new run: the items come back with the preset, and go with a preset that has none.
    ConversionSettings loaded;
    PresetStore store(path);
    store.OpenPresetStore(loaded);
    ASSERT_EQ(loaded.FWaterItems.size(), edited.FWaterItems.size());
    for (size_t i = 0; i < edited.FWaterItems.size(); ++i)
        EXPECT_EQ(ItemText(loaded.FWaterItems[i]), ItemText(edited.FWaterItems[i]));
    EXPECT_TRUE(loaded.chkWaterMark.checked);
    ASSERT_TRUE(store.LoadFileSetting(loaded, kDefaultPresetKey));
    EXPECT_TRUE(loaded.FWaterItems.empty());

    // Saved again without items, the preset loses the key.
    store.SaveFileSetting(loaded, withItems, "带水印");
    doc = ReadWritten(path);
    EXPECT_EQ(Keys(doc["list"][1]), Keys(FreshDefaultPreset()));
}

// Items come from a file that may have been edited elsewhere: their paths hold no control
// character and their key, which names their files in the working folder, is hexadecimal.
TEST(PresetStore, WatermarkItemsWithBadPathsOrKeysAreRefused) {
    struct Row {
        const char* member;
        std::string value;
        const char* error; // expected part of the error text, or nullptr when it loads
    };
    const Row rows[] = {
        {"SourcePath", std::string("/w/lo\0go.png", 12), "U+0000"},
        {"ImagePath", "/w/logo\n.png", "U+000A"},
        {"Key", "../../home/user/.bashrc", "not hexadecimal"},
        {"Key", "", "not hexadecimal"},
        {"SourcePath", "/图片/my logo.png", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.member + (" = " + r.value));
        TempFolder dir;
        const std::string path = dir.file("setting.json");
        ordered_json preset = FreshDefaultPreset();
        preset["key"] = "BAD";
        preset["tempname"] = "edited on another machine";
        preset["grpNorm"] = 2;
        ordered_json item = {{"Key", "00FF"}, {"ImageShow", true}, {"ImagePath", "/w/a.png"}};
        item[r.member] = r.value;
        preset["WaterItems"] = ordered_json::array({item});
        const ordered_json doc = {{"filelist", ordered_json::array()},
                                  {"list", ordered_json::array({preset})},
                                  {"defaultkey", "BAD"}};
        writeFile(path, doc.dump());
        ConversionSettings s;
        PresetStore store(path);
        const std::string e = StoreError([&] { store.OpenPresetStore(s); });
        if (!r.error) {
            EXPECT_EQ(e, "(no error)");
            ASSERT_EQ(s.FWaterItems.size(), 1u);
            EXPECT_EQ(s.FWaterItems[0].SourcePath, r.value);
            continue;
        }
        EXPECT_NE(e.find(r.error), std::string::npos) << e;
        EXPECT_NE(e.find("edited on another machine"), std::string::npos) << e;
        EXPECT_EQ(s.grpNorm, 1); // nothing of the preset applied
        EXPECT_TRUE(s.FWaterItems.empty());
    }
}

TEST(PresetStore, RateControlIsStoredOnlyAwayFromItsDefaults) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    const char* const key = "0123456789ABCDEF0123456789ABCDEF";
    const std::vector<std::string> rateKeys = {"grpRateMode", "trbQuality", "edtTargetSize"};
    ConversionSettings s;
    PresetStore store(path);
    store.OpenPresetStore(s);

    // Each member on its own: only the one away from its default is written, after the others.
    const struct {
        std::function<void(ConversionSettings&)> set;
        const char* member;
        ordered_json value;
    } rows[] = {
        {[](ConversionSettings& c) { c.grpRateMode = rmFileSize; }, "grpRateMode", 2},
        {[](ConversionSettings& c) { c.trbQuality = 80; }, "trbQuality", 80},
        {[](ConversionSettings& c) { c.edtTargetSize = "8.5"; }, "edtTargetSize", "8.5"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.member);
        ConversionSettings edited;
        r.set(edited);
        store.SaveFileSetting(edited, key, "rate");
        const ordered_json preset = ReadWritten(path)["list"][1];
        for (const std::string& k : rateKeys)
            EXPECT_EQ(preset.contains(k), k == r.member) << k;
        EXPECT_EQ(preset[r.member], r.value);
        EXPECT_EQ(Keys(preset).back(), r.member);

        // It comes back; a preset without it gives the default back.
        ConversionSettings loaded;
        loaded.grpRateMode = rmQuality;
        loaded.trbQuality = 7;
        loaded.edtTargetSize = "3";
        ASSERT_TRUE(store.LoadFileSetting(loaded, key));
        ConversionSettings want;
        r.set(want);
        EXPECT_EQ(loaded.grpRateMode, want.grpRateMode);
        EXPECT_EQ(loaded.trbQuality, want.trbQuality);
        EXPECT_EQ(loaded.edtTargetSize, want.edtTargetSize);
    }
    // Back at the defaults, the members go again: the preset is as one that never had them.
    store.SaveFileSetting(ConversionSettings(), key, "rate");
    EXPECT_EQ(Keys(ReadWritten(path)["list"][1]), Keys(FreshDefaultPreset()));

    // A stored quality beyond the slider is brought to its end.
    ordered_json doc = ReadWritten(path);
    doc["list"][1]["trbQuality"] = 250;
    ASSERT_TRUE(writeFile(path, doc.dump()));
    PresetStore again(path);
    ConversionSettings loaded;
    again.OpenPresetStore(loaded);
    EXPECT_EQ(loaded.trbQuality, kQualityMax);
}

TEST(PresetStore, EveryCodecIndexIncludingCopyIsStoredAndLoadedAsGiven) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    PresetStore store(path);
    ConversionSettings s;
    store.OpenPresetStore(s);
    const int count = int(VideoCodecItems().size());
    ASSERT_GT(count, kCopyCodecIndex);
    for (int i = 0; i < count; ++i) {
        ConversionSettings edited;
        edited.grpVideoCodec = i;
        edited.grpAudioCodec = std::min(i, int(AudioCodecItems().size()) - 1);
        const std::string key = "0000000000000000000000000000000" + std::to_string(i);
        store.SaveFileSetting(edited, key, "codec " + std::to_string(i));
        ConversionSettings loaded;
        ASSERT_TRUE(store.LoadFileSetting(loaded, key));
        EXPECT_EQ(loaded.grpVideoCodec, edited.grpVideoCodec);
        EXPECT_EQ(loaded.grpAudioCodec, edited.grpAudioCodec);
        // Stored as the plain index, no key of its own.
        const ordered_json doc = ReadWritten(path);
        const ordered_json& p = doc["list"].back();
        EXPECT_EQ(p["grpVideoCodec"].get<int>(), edited.grpVideoCodec);
        EXPECT_EQ(Keys(p), Keys(FreshDefaultPreset()));
    }
}

// The smart cut's tick is kept only by the presets that have it, so every other preset is
// written and read as before; saved again without it, a preset loses the key.
TEST(PresetStore, SmartCutIsStoredOnlyWhenChecked) {
    TempFolder dir;
    const std::string path = dir.file("setting.json");
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    ConversionSettings edited;
    edited.chkSmartCut.checked = true;
    {
        ConversionSettings s;
        PresetStore store(path);
        store.OpenPresetStore(s);
        store.SaveFileSetting(edited, key, "精确剪切");
    }
    ordered_json doc = ReadWritten(path);
    EXPECT_EQ(doc["list"][0].dump(), FreshDefaultPreset().dump());
    std::vector<std::string> keys = Keys(FreshDefaultPreset());
    keys.push_back("chkSmartCut");
    EXPECT_EQ(Keys(doc["list"][1]), keys);
    EXPECT_EQ(doc["list"][1]["chkSmartCut"], true);

    ConversionSettings loaded;
    PresetStore store(path);
    store.OpenPresetStore(loaded); // "defaultkey" names the smart-cut preset
    EXPECT_TRUE(loaded.chkSmartCut.checked);
    ASSERT_TRUE(store.LoadFileSetting(loaded, kDefaultPresetKey));
    EXPECT_FALSE(loaded.chkSmartCut.checked);
    store.SaveFileSetting(loaded, key, "精确剪切");
    doc = ReadWritten(path);
    EXPECT_EQ(Keys(doc["list"][1]), Keys(FreshDefaultPreset()));
}
