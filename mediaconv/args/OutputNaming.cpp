// The output file name of one source file.

#include "args/ArgumentBuilder.h"

namespace mc {

std::string RemoveExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto point = path.find_last_of('.');
    if (point == std::string::npos || (slash != std::string::npos && point < slash))
        return path;
    return path.substr(0, point);
}

std::string ExtractFileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OutputFileName(const ConversionSettings& s, const std::string& sourcePath,
                           const std::string& nameEnding, const BuildEnvironment& env,
                           const BatchNames& batchNames) {
    std::string ending = nameEnding;
    if (ending == ".dvd") {
        const std::string& norm = s.NormText();
        if (norm.empty())
            throw BuildError("DVD output needs a television standard (自动, PAL or NTSC), and "
                             "none is chosen: the file cannot be converted.");
        std::string lower = norm;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        ending = "_" + lower + "_dvd.mpg";
    }

    const std::string base = s.edtOutPath == kSameFolderMarker
                                 ? RemoveExtension(sourcePath)
                                 : s.edtOutPath + RemoveExtension(ExtractFileName(sourcePath));

    // A name given to an earlier job of this batch is never reused: both jobs run at once and
    // would write the same file. An existing file is replaced only when the user allowed it.
    auto taken = [&](const std::string& name) {
        if (batchNames.count(name))
            return true;
        return !s.chkOverwrite.checked && env.FileExists(name);
    };

    std::string name = base + "_(new)" + ending;
    for (unsigned long long n = 1; taken(name); ++n)
        name = base + "_(new_" + std::to_string(n) + ")" + ending;
    return name;
}

} // namespace mc
