# Transcoder and the encoder component on the FFmpeg libraries: plain C++, no Qt.
add_library(mc_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngineNotes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FFEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HookPicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Transcoder.cpp)
target_include_directories(mc_engine PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mc_engine PUBLIC mc_engine_core PkgConfig::FFMPEG)
set_target_properties(mc_engine PROPERTIES AUTOMOC OFF AUTORCC OFF POSITION_INDEPENDENT_CODE ON)
