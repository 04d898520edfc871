#pragma once
// A build environment whose every answer the test fixes.

#include "args/BuildEnvironment.h"

#include <set>
#include <string>

struct FakeEnvironment : mc::BuildEnvironment {
    int processors = 1;
    std::set<std::string> encoders;
    std::set<std::string> files;
    std::string font = "C:/Windows/Fonts/simhei.ttf";

    int LogicalProcessorCount() const override { return processors; }
    bool EncoderExists(const std::string& name) const override { return encoders.count(name) > 0; }
    bool FileExists(const std::string& path) const override { return files.count(path) > 0; }
    std::string DrawTextFontFile() const override { return font; }
};
