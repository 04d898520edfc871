/*
 * Collects the media files below a folder, depth first and in name order, each with its subfolder
 * relative to the start. WalkMediaFolder checks the folder and prepares a Walker, which recurses
 * and gathers the result until the limit is reached. Device and inode numbers of what was reached
 * keep links from causing loops or duplicates. OutputInTree takes such a relative subfolder and
 * recreates it under an output path.
 */
#include "MediaFolder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace mc::settings {

namespace {

// Lower case and without the dot, as IsMediaFileName compares a lowered ending exactly.
const char* const kMediaEndings[] = {
    "3gp",  "h64", "asf", "avi",  "avm",  "avs", "dat", "flv",  "mkv", "mov", "mp4",  "mpeg",
    "mpg",  "nsv", "ogm", "rm",   "rmvb", "tp",  "ts",  "vob",  "wmv", "mxf", "webm", "aac",
    "ac3",  "ape", "dts", "flac", "m4a",  "mka", "mp2", "mp3",  "mpa", "mpc", "ofr",  "ogg",
    "opus", "ra",  "tta", "wav",  "wma",  "bmp", "gif", "jpeg", "jpg", "png", "webp",
};

// realpath allocates the buffer itself when given null, hence std::free. A path that does not
// resolve, such as a broken link, gives an empty text.
std::string canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// Both paths must be canonical. For root "/a/b", "/a/b/c" is inside but "/a/bc" is not, because a
// slash must follow the prefix; the root "/" already ends in one.
bool inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

// `root` and `limit` must be set before walk is called.
struct Walker {
    std::string root; // canonical
    size_t limit;
    FolderWalk result;
    std::set<std::pair<dev_t, ino_t>> seen; // folders and files reached

    // Several hard links to one file count as the same file, so the first one reached is kept.
    bool firstTime(const struct stat& st) { return seen.insert({st.st_dev, st.st_ino}).second; }

    void walk(const std::string& folder, const std::string& relative) {
        // A folder that cannot be opened is skipped and the walk goes on.
        DIR* d = ::opendir(folder.c_str());
        if (!d)
            return;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
        // All names are read and the handle closed before any recursion, so deep trees don't pile
        // up open folders. Sorting makes the order independent of the file system.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // Ends the loops of the outer folders too once an inner one hit the limit.
            if (result.Truncated)
                return;
            const std::string path = folder + "/" + name;
            struct stat lst {};
            if (::lstat(path.c_str(), &lst) != 0)
                continue;
            struct stat st = lst;
            if (S_ISLNK(lst.st_mode)) {
                // Only inside the folder, and only to what has not been reached yet.
                const std::string target = canonical(path);
                if (target.empty() || !inside(target, root) || ::stat(path.c_str(), &st) != 0)
                    continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if (firstTime(st))
                    walk(path, relative + name + "/");
            } else if (S_ISREG(st.st_mode) && IsMediaFileName(name) && firstTime(st)) {
                // Checked only when another file qualifies: with a limit of 2, exactly two files
                // leave Truncated false and a third sets it.
                if (result.Files.size() >= limit) {
                    result.Truncated = true;
                    return;
                }
                result.Files.push_back({path, relative});
            }
        }
    }
};

} // namespace

// "clip.MP4" matches; ".mp4" and a name without a dot do not.
bool IsMediaFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* e : kMediaEndings)
        if (ending == e)
            return true;
    return false;
}

FolderWalk WalkMediaFolder(const std::string& folder, size_t limit) {
    Walker w;
    w.root = canonical(folder);
    w.limit = limit;
    struct stat st {};
    if (w.root.empty() || ::stat(w.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    // Registers the start folder itself, so a link back to it is not walked again.
    w.firstTime(st);
    // The walk uses the folder as the caller wrote it, not its canonical form, so "/m/" yields
    // paths such as "/m/x.mp4".
    std::string start = folder;
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    w.walk(start, "");
    return std::move(w.result);
}

// `relativeFolder` must end in a slash, as the walker builds it: "/out/x.mp4" with "a/b/" gives
// "/out/a/b/x.mp4".
std::string OutputInTree(const std::string& outputPath, const std::string& relativeFolder) {
    if (relativeFolder.empty())
        return outputPath;
    const size_t slash = outputPath.rfind('/');
    if (slash == std::string::npos)
        return relativeFolder + outputPath;
    return outputPath.substr(0, slash + 1) + relativeFolder + outputPath.substr(slash + 1);
}

} // namespace mc::settings
