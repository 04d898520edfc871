#pragma once
// A build environment whose every answer the test fixes.

#include "BuildEnvironment.h"

#include <map>
#include <set>
#include <string>

struct FakeEnvironment : mc::BuildEnvironment {
    int processors = 1;
    std::set<std::string> encoders;
    std::set<std::string> files;  ///< regular files
    std::set<std::string> others; ///< folders, links, FIFOs, sockets
    /// Other names of files: name -> the file's own name (for SameFile).
    std::map<std::string, std::string> aliases;
    std::string font = "C:/Windows/Fonts/simhei.ttf";
    /// The formats' default encoders: (muxer or name ending, "v"/"a") -> encoder.
    std::map<std::pair<std::string, std::string>, std::string> defaults;
    mc::HardwareVideoChoice hardware{{}, {}, "no hardware encoder works here"};
    /// What the muxers answer: (muxer; or a name ending as given, "_ipod.mp4"; or a whole
    /// name's ending from its last dot, ".webm"; codec or encoder) -> fit. Anything not listed
    /// is Unknown.
    std::map<std::pair<std::string, std::string>, mc::CodecFit> fits;

    int LogicalProcessorCount() const override { return processors; }
    bool EncoderExists(const std::string& name) const override { return encoders.count(name) > 0; }
    bool FileExists(const std::string& path) const override { return files.count(path) > 0; }
    mc::EntryKind EntryAt(const std::string& path) const override {
        if (others.count(path))
            return mc::EntryKind::Other;
        return files.count(path) ? mc::EntryKind::RegularFile : mc::EntryKind::None;
    }
    bool SameFile(const std::string& a, const std::string& b) const override {
        auto own = [&](const std::string& p) {
            const auto it = aliases.find(p);
            return it == aliases.end() ? p : it->second;
        };
        return files.count(own(a)) && own(a) == own(b);
    }
    std::string DrawTextFontFile() const override { return font; }
    std::string FormatDefaultEncoder(const std::string& muxer, const std::string& nameEnding,
                                     bool video) const override {
        const auto it = defaults.find({muxer.empty() ? nameEnding : muxer, video ? "v" : "a"});
        return it == defaults.end() ? std::string() : it->second;
    }
    mc::HardwareVideoChoice HardwareH264() const override { return hardware; }
    mc::CodecFit FormatHoldsCodec(const std::string& muxer, const std::string& name,
                                  const std::string& codec) const override {
        const auto dot = name.rfind('.');
        const bool ending = !name.empty() && (name[0] == '.' || name[0] == '_');
        const std::string key = !muxer.empty()             ? muxer
                                : ending                   ? name
                                : dot == std::string::npos ? ""
                                                           : name.substr(dot);
        const auto it = fits.find({key, codec});
        return it == fits.end() ? mc::CodecFit::Unknown : it->second;
    }
};
