# Tests of mc_engine (encoder component, transcoder conformance with the ffmpeg program) and of
# the Qt adapters. Each makes its clips at start with the ffmpeg program.
add_executable(engine_encoder_test ${CMAKE_CURRENT_LIST_DIR}/EncoderRunTest.cpp)
target_link_libraries(engine_encoder_test PRIVATE mc_engine GTest::gtest GTest::gtest_main)
set_target_properties(engine_encoder_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_encoder_test COMMAND engine_encoder_test)
set_tests_properties(engine_encoder_test PROPERTIES TIMEOUT 240)
