#pragma once
// The media files under a folder, as a dropped folder, a folder on the command line or "添加文件夹"
// adds them: recursively, in name order, hidden entries skipped, no symbolic link followed out
// of the folder or into a folder already walked. Plain C++ (the window and mediaconv-cli both
// use it).

#include <cstddef>
#include <string>
#include <vector>

namespace mc::settings {

/// One media file found under the walked folder.
struct FolderFile {
    std::string Path;           ///< the file's path (under the folder as given, links kept)
    std::string RelativeFolder; ///< its folder relative to the walked one: "" or "a/b/"
};

struct FolderWalk {
    std::vector<FolderFile> Files;
    bool Truncated = false; ///< the walk stopped at the limit: more files are there
};

/// True for a file name whose ending is one of the media kinds the open dialog offers (video,
/// audio, pictures), in either letter case.
bool IsMediaFileName(const std::string& name);

/// The media files under `folder` (see above), at most `limit`. Entries whose name begins with
/// "." are skipped. A symbolic link is followed only when its target lies inside `folder`
/// (after resolving every link) and has not been reached before, so links out of the folder and
/// loops add nothing and no file comes twice. Unreadable folders are passed over.
FolderWalk WalkMediaFolder(const std::string& folder, size_t limit);

/// `outputPath` moved into `relativeFolder` under its own folder ("/o/x.mp4" with "a/b/" gives
/// "/o/a/b/x.mp4"); unchanged for an empty `relativeFolder`.
std::string OutputInTree(const std::string& outputPath, const std::string& relativeFolder);

} // namespace mc::settings
