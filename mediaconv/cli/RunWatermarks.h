#pragma once
// The watermark items a preset keeps, made ready for a batch of the command-line tool: the files
// the window's export wrote lived in that window's working folder, which is gone (or may go at
// any time). Text items get their text files again in a folder of this run; resized pictures
// are drawn from the chosen picture, scaled by the filter graph.

#include "WatermarkItem.h"

#include <string>
#include <vector>

namespace mc::cli {

class RunWatermarks {
public:
    RunWatermarks() = default;
    /// Removes the folder of this run with the files in it.
    ~RunWatermarks();
    RunWatermarks(const RunWatermarks&) = delete;
    RunWatermarks& operator=(const RunWatermarks&) = delete;

    /// Prepares `items` in place: every text item's text is written to a text file in a new
    /// temporary folder (ImagePath names it); a picture item whose picture was resized
    /// (ImagePath other than SourcePath) takes SourcePath and ScaleInGraph. False with `error`
    /// naming the item when a file cannot be written or a picture is missing.
    bool Prepare(std::vector<WatermarkItem>& items, std::string& error);

private:
    std::string m_folder;
};

} // namespace mc::cli
