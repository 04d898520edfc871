# Option dialog and clip cutter (Qt Widgets) on top of the conversion core, the argument builder
# and the decoder. Those, and the watermark editor, are defined in folders added after this one,
# so their presence is checked by their files.
if(EXISTS ${PROJECT_SOURCE_DIR}/mediaconv/engine/core.cmake
   AND EXISTS ${PROJECT_SOURCE_DIR}/mediaconv/args/CMakeLists.txt)
  add_library(mc_optiondialog STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ClipMath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MountTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcMountTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameSizeKeyFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RadioGroup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrackBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreviewImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreviewDecoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TfrmOption.cpp)
  target_include_directories(mc_optiondialog PUBLIC
    ${PROJECT_SOURCE_DIR}/mediaconv)
  target_link_libraries(mc_optiondialog PUBLIC mc_settings mc_args mc_engine_core Qt6::Widgets)
  if(EXISTS ${PROJECT_SOURCE_DIR}/mediaconv/watermark/TfrmWaterMark.h)
    target_compile_definitions(mc_optiondialog PRIVATE MC_HAVE_WATERMARK_EDITOR)
    target_link_libraries(mc_optiondialog PUBLIC mc_watermark)
  endif()
endif()
