// The output file name of one source file.

#include "ArgumentBuilder.h"
#include "AsciiText.h"

namespace mc {

namespace {
// The most numbered names tried before the file cannot be converted.
constexpr unsigned long long kMaxNumberedNames = 100000;
} // namespace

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
        ending = "_" + LowerAscii(norm) + "_dvd.mpg";
    }

    const std::string base = s.edtOutPath == kSameFolderMarker
                                 ? RemoveExtension(sourcePath)
                                 : s.edtOutPath + RemoveExtension(ExtractFileName(sourcePath));

    // A name of the batch (an earlier job's output, or any job's source) is never used: both
    // jobs run at once, and a source would be overwritten while it is read. Anything else at
    // the name (a folder, a link, a FIFO, a socket) is never replaced; an existing regular file
    // only when the user allowed it, and never when it is one of the batch's files under
    // another name (a hard link or another spelling of a source).
    auto taken = [&](const std::string& name) {
        if (batchNames.count(name))
            return true;
        switch (env.EntryAt(name)) {
        case EntryKind::None:
            return false;
        case EntryKind::Other:
            return true;
        case EntryKind::RegularFile:
            break;
        }
        if (!s.chkOverwrite.checked || env.SameFile(name, sourcePath))
            return true;
        for (const std::string& known : batchNames)
            if (env.SameFile(name, known))
                return true;
        return false;
    };

    // A NUL ends the name the file system sees: the names tried would all be the same.
    if (base.find('\0') != std::string::npos)
        throw BuildError("The output folder \"" + s.edtOutPath.substr(0, s.edtOutPath.find('\0')) +
                         "\" holds a NUL character: no file of that name can be made.");
    std::string name = base + "_(new)" + ending;
    for (unsigned long long n = 1; taken(name); ++n) {
        if (n > kMaxNumberedNames)
            throw BuildError("No free output name: \"" + base + "_(new)" + ending +
                             "\" and the numbered names up to \"" + name + "\" are all taken.");
        name = base + "_(new_" + std::to_string(n) + ")" + ending;
    }
    return name;
}

} // namespace mc
