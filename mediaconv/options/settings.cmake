# Conversion settings and preset store: plain C++ with nlohmann/json, no Qt.
add_library(mc_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConversionSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetStore.cpp)
target_include_directories(mc_settings PUBLIC
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/mediaconv)
target_link_libraries(mc_settings PUBLIC nlohmann_json::nlohmann_json)
set_target_properties(mc_settings PROPERTIES AUTOMOC OFF AUTORCC OFF)
