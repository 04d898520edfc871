#pragma once
// The still pictures of a user's video graph (watermarks), read by the task itself rather than by
// movie sources: the stop is asked between the steps of reading and shrinking them
// (StillPicture.h). FilterGraphs::readPictures, fitPictures and feedPictures live beside this.

#include <cstddef>
#include <string>

namespace mc::engine {

/// The instance name of the buffer source that feeds the still picture `index` of a graph.
std::string pictureSourceName(size_t index);

} // namespace mc::engine
