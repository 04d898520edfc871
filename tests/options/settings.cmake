# Tests of the conversion settings and the preset store.
add_executable(mc_settings_tests
  ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_store_test.cpp)
target_link_libraries(mc_settings_tests PRIVATE mc_settings GTest::gtest GTest::gtest_main)
set_target_properties(mc_settings_tests PROPERTIES AUTOMOC OFF AUTORCC OFF)
include(GoogleTest)
gtest_discover_tests(mc_settings_tests DISCOVERY_TIMEOUT 30)
