# Tests of mc_engine_core: decoder, logger, option texts. Each makes its clips at start.
add_executable(engine_decoder_test ${CMAKE_CURRENT_LIST_DIR}/DecoderCoreTest.cpp)
target_link_libraries(engine_decoder_test PRIVATE mc_engine_core GTest::gtest GTest::gtest_main)
set_target_properties(engine_decoder_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_decoder_test COMMAND engine_decoder_test)
set_tests_properties(engine_decoder_test PROPERTIES TIMEOUT 120)

add_executable(engine_logger_test ${CMAKE_CURRENT_LIST_DIR}/LoggerCoreTest.cpp)
target_link_libraries(engine_logger_test PRIVATE mc_engine_core GTest::gtest GTest::gtest_main)
set_target_properties(engine_logger_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_logger_test COMMAND engine_logger_test)
set_tests_properties(engine_logger_test PROPERTIES TIMEOUT 60)

add_executable(engine_options_test ${CMAKE_CURRENT_LIST_DIR}/OptionsCoreTest.cpp)
target_link_libraries(engine_options_test PRIVATE mc_engine_core GTest::gtest GTest::gtest_main)
target_compile_options(engine_options_test PRIVATE -Wno-missing-field-initializers)
set_target_properties(engine_options_test PROPERTIES AUTOMOC OFF AUTORCC OFF)
add_test(NAME engine_options_test COMMAND engine_options_test)
set_tests_properties(engine_options_test PROPERTIES TIMEOUT 60)
