# Tests of the option dialog and the clip cutter (headless, on clips made by the ffmpeg program).
if(TARGET mc_optiondialog)
  add_executable(mc_optiondialog_tests
    ${CMAKE_CURRENT_LIST_DIR}/dialog_test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clip_math_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/option_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clip_cutter_test.cpp)
  target_link_libraries(mc_optiondialog_tests PRIVATE mc_optiondialog Qt6::Test GTest::gtest)
  if(TARGET mc_engine)
    # Cuts and watermarks carried through a real conversion by the encoder component.
    target_sources(mc_optiondialog_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cut_timeline_test.cpp)
    target_link_libraries(mc_optiondialog_tests PRIVATE mc_engine)
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/mediaconv/watermark/TfrmWaterMark.h)
    target_compile_definitions(mc_optiondialog_tests PRIVATE MC_HAVE_WATERMARK_EDITOR)
  endif()
  # One process for all cases, so the test clips are made only once.
  add_test(NAME mc_optiondialog_tests COMMAND mc_optiondialog_tests)
  set_tests_properties(mc_optiondialog_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

  # A picture of the dialog with a frame in its preview, for looking at the layout.
  add_executable(mc_dialog_screenshot ${CMAKE_CURRENT_LIST_DIR}/dialog_screenshot.cpp)
  target_link_libraries(mc_dialog_screenshot PRIVATE mc_optiondialog mc_i18n)
endif()

# The preview benchmark (bench/preview_bench.sh builds and runs it; not a test).
if(TARGET mc_optiondialog AND EXISTS ${PROJECT_SOURCE_DIR}/bench/preview_bench.cpp)
  add_executable(mc_preview_bench ${PROJECT_SOURCE_DIR}/bench/preview_bench.cpp)
  target_link_libraries(mc_preview_bench PRIVATE mc_optiondialog)
endif()
