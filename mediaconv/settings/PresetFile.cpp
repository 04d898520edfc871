#include "PresetFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mc {

using nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------------------------
// Text encodings of the file.

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 (after its byte-order mark) to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, size_t start, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
    };
    size_t i = start;
    while (i + 1 < bytes.size()) {
        uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                const uint32_t low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string DecodeText(const std::string& bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF)
        return bytes.substr(3);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return Utf16ToUtf8(bytes, 2, false);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return Utf16ToUtf8(bytes, 2, true);
    return bytes;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

namespace {

// Reads the whole file, refusing what no preset file is: anything but a regular file (a FIFO
// would block, /dev/zero never ends) and anything larger than the limit. The file is opened
// without blocking and checked again once open, in case the name changed in between.
std::string ReadLimitedFile(const std::string& path) {
    auto fail = [&](const std::string& why) -> void {
        throw PresetStoreError("Cannot read the preset file " + path + ": " + why);
    };
    auto check = [&](const struct stat& st) {
        if (S_ISDIR(st.st_mode))
            fail(ErrnoText(EISDIR));
        if (!S_ISREG(st.st_mode))
            fail("it is not a regular file");
        if (st.st_size > static_cast<off_t>(kMaxPresetFileBytes))
            fail("it is larger than " + std::to_string(kMaxPresetFileBytes >> 20) +
                 " MB, which no preset file is");
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        fail(ErrnoText(errno));
    check(st);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(ErrnoText(errno));
    std::string bytes;
    try {
        if (::fstat(fd, &st) != 0)
            fail(ErrnoText(errno));
        check(st);
        // Read in pieces as large as the file said it was: a preset file of a few kilobytes
        // must not cost a buffer of the whole limit. One byte more than the limit tells a file
        // that grew since fstat.
        const size_t cap = kMaxPresetFileBytes + 1;
        size_t done = 0;
        const size_t want = std::min(cap, static_cast<size_t>(st.st_size) + 1);
        for (;;) {
            if (bytes.size() < done + 1)
                bytes.resize(std::min(cap, std::max(want, 2 * bytes.size())));
            const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(ErrnoText(errno));
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
            if (done >= cap)
                break;
        }
        if (done > kMaxPresetFileBytes)
            fail("it is larger than " + std::to_string(kMaxPresetFileBytes >> 20) +
                 " MB, which no preset file is");
        bytes.resize(done);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

// Thrown by the parser callback when the document nests deeper than the limit.
struct TooDeep {};

} // namespace

ordered_json ReadPresetDocument(const std::string& path) {
    const std::string text = DecodeText(ReadLimitedFile(path));
    // The parser itself keeps its own stack, but copying, writing and destroying a document
    // recurse once per level: the depth is limited while parsing, before any of that happens.
    const ordered_json::parser_callback_t limitDepth =
        [](int depth, ordered_json::parse_event_t event, ordered_json&) {
            if ((event == ordered_json::parse_event_t::object_start ||
                 event == ordered_json::parse_event_t::array_start) &&
                depth >= kMaxPresetNesting)
                throw TooDeep{};
            return true;
        };
    try {
        return ordered_json::parse(text, limitDepth);
    } catch (const ordered_json::exception& e) {
        throw PresetStoreError("The preset file " + path + " is not valid JSON: " + e.what());
    } catch (const TooDeep&) {
        throw PresetStoreError("The preset file " + path +
                               " is not a preset file: its values are nested more than " +
                               std::to_string(kMaxPresetNesting) + " levels deep");
    } catch (const std::bad_alloc&) {
        throw PresetStoreError("The preset file " + path + " is too large to be read");
    }
}

ordered_json ReadPresetFile(const std::string& path) {
    ordered_json doc = ReadPresetDocument(path);
    if (!doc.is_object())
        throw PresetStoreError("The preset file " + path + " is not a preset file: its root is " +
                               std::string(JsonTypeName(doc)) + ", not an object");
    const auto list = doc.find("list");
    if (list == doc.end() || !list->is_array())
        throw PresetStoreError("The preset file " + path +
                               " is not a preset file: it has no \"list\" array");
    for (size_t i = 0; i < list->size(); ++i) {
        if (!(*list)[i].is_object())
            throw PresetStoreError("The preset file " + path + " is not a preset file: element " +
                                   std::to_string(i + 1) + " of \"list\" is " +
                                   JsonTypeName((*list)[i]) + ", not an object");
    }
    return doc;
}

namespace {

// The file a save replaces: `path` itself, or, when it is a symbolic link (a preset file kept in
// a dotfile repository, say), the file the chain of links ends at, so that the link stays.
std::string ResolveLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::vector<char> buf(size_t(PATH_MAX) + 1);
        const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0)
            return at;
        const std::string to(buf.data(), size_t(n));
        at = to[0] == '/' ? to : FolderOf(at) + "/" + to;
    }
    return at; // a loop of links: the rename below reports it
}

// Temporary files of saves ("<prefix><pid>-XXXXXX") that a killed program left behind: those of
// a process that no longer runs, and any older than ten minutes (a save takes milliseconds; the
// older form "<prefix>XXXXXX" carries no process number).
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        auto madeByMkstemp = [](const std::string& x) {
            if (x.size() != 6)
                return false;
            for (char c : x)
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    return false;
            return true;
        };
        const size_t dash = rest.find('-');
        bool ownerGone = false;
        if (dash != std::string::npos) {
            if (dash == 0 || rest.find_first_not_of("0123456789") != dash ||
                !madeByMkstemp(rest.substr(dash + 1)))
                continue;
            const long pid = std::strtol(rest.c_str(), nullptr, 10);
            ownerGone = pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        } else if (!madeByMkstemp(rest)) {
            continue;
        }
        const std::string full = folder + "/" + name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (ownerGone || now - st.st_mtime > 600)
            ::unlink(full.c_str());
    }
    ::closedir(dir);
}

} // namespace

void WritePresetFile(const std::string& linkPath, const ordered_json& doc) {
    const std::string text =
        "\xEF\xBB\xBF" + doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
    const std::string path = ResolveLinks(linkPath);

    // Write beside the target and rename over it, so the file is always either the old or the
    // new document, never a truncated one.
    const std::string folder = FolderOf(path);
    const std::string prefix = "." + FileNameOf(path) + ".";
    RemoveStaleTemporaries(folder, prefix);
    std::string tmpl = folder + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        const int err = errno;
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    }
    const std::string tmpPath(name.data());
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpPath.c_str());
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    };

    // Keep the mode of the file being replaced; a new file gets the usual mode for new files.
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        fail(errno);

    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpPath.c_str());
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    }
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpPath.c_str());
        throw PresetStoreError("Cannot write the preset file " + path + ": " + ErrnoText(err));
    }
}

const char* JsonTypeName(const ordered_json& v) {
    switch (v.type()) {
    case ordered_json::value_t::null:
        return "null";
    case ordered_json::value_t::boolean:
        return "boolean";
    case ordered_json::value_t::string:
        return "string";
    case ordered_json::value_t::array:
        return "array";
    case ordered_json::value_t::object:
        return "object";
    case ordered_json::value_t::number_float:
        return "float";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
        return "integer";
    default:
        return "unknown";
    }
}

} // namespace mc
