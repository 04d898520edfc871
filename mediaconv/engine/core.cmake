# Decoder, logger and option-text parsing on the FFmpeg libraries: plain C++, no Qt.
add_library(mc_engine_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FFDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FFLogger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenedSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilterGraphGuard.cpp)
target_include_directories(mc_engine_core PUBLIC
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/mediaconv
  ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mc_engine_core PUBLIC PkgConfig::FFMPEG)
find_package(Threads REQUIRED)
target_link_libraries(mc_engine_core PUBLIC Threads::Threads)
set_target_properties(mc_engine_core PROPERTIES AUTOMOC OFF AUTORCC OFF POSITION_INDEPENDENT_CODE ON)
