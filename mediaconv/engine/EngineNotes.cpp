/*
 * Passes engine messages to the shared FFLogger under the source "engine".
 */
#include "EngineNotes.h"

#include "FFLogger.h"

namespace mc::engine {

void engineNote(int level, const std::string& text) {
    FFLogger::instance().Log(level, "engine", text);
}

} // namespace mc::engine
