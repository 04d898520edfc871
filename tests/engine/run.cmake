# Tests of mc_engine (encoder component, transcoder conformance with the ffmpeg program) and of
# the Qt adapters. Each makes its clips at start with the ffmpeg program.
add_executable(engine_encoder_test ${CMAKE_CURRENT_LIST_DIR}/EncoderRunTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputSafetyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NeededWorkTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HookPictureTest.cpp)
target_link_libraries(engine_encoder_test PRIVATE mc_engine GTest::gtest GTest::gtest_main)
set_target_properties(engine_encoder_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_encoder_test COMMAND engine_encoder_test)
set_tests_properties(engine_encoder_test PROPERTIES TIMEOUT 240)

add_executable(engine_conformance_test ${CMAKE_CURRENT_LIST_DIR}/ConformanceTest.cpp)
target_link_libraries(engine_conformance_test PRIVATE mc_engine mc_args GTest::gtest GTest::gtest_main)
set_target_properties(engine_conformance_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_conformance_test COMMAND engine_conformance_test)
set_tests_properties(engine_conformance_test PROPERTIES TIMEOUT 1200)

add_executable(engine_qt_adapter_test ${CMAKE_CURRENT_LIST_DIR}/QtAdapterTest.cpp)
target_link_libraries(engine_qt_adapter_test PRIVATE mc_engine_qt GTest::gtest)
set_target_properties(engine_qt_adapter_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_qt_adapter_test COMMAND engine_qt_adapter_test)
set_tests_properties(engine_qt_adapter_test PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(TARGET mediaconv-cli)
  add_executable(engine_cli_run_test ${CMAKE_CURRENT_LIST_DIR}/CliRunTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CliSourceOpenTest.cpp)
  target_link_libraries(engine_cli_run_test PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_definitions(engine_cli_run_test PRIVATE MEDIACONV_CLI="$<TARGET_FILE:mediaconv-cli>")
  add_dependencies(engine_cli_run_test mediaconv-cli)
  set_target_properties(engine_cli_run_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
  add_test(NAME engine_cli_run_test COMMAND engine_cli_run_test)
  set_tests_properties(engine_cli_run_test PROPERTIES TIMEOUT 180)
endif()

# The frame-hook benchmark helper (bench/engine_bench.sh runs it; not a test).
add_executable(mc_hook_bench ${PROJECT_SOURCE_DIR}/bench/hook_bench.cpp)
target_link_libraries(mc_hook_bench PRIVATE mc_engine)
set_target_properties(mc_hook_bench PROPERTIES AUTOMOC OFF AUTORCC OFF)

add_executable(engine_safety_test ${CMAKE_CURRENT_LIST_DIR}/SafetyRunTest.cpp)
target_link_libraries(engine_safety_test PRIVATE mc_engine GTest::gtest GTest::gtest_main)
set_target_properties(engine_safety_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_safety_test COMMAND engine_safety_test)
set_tests_properties(engine_safety_test PROPERTIES TIMEOUT 180)
