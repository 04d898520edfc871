#pragma once
// The columns of the main window's file list (lvFiles): the row's caption is column 0, its
// sub-items 0..6 are columns 1..7 (plus the state column).

namespace mc::app {

constexpr int kColProgress = 4; // sub-item 3
constexpr int kColFps = 5;
constexpr int kColOutDuration = 6;
constexpr int kColOutSize = 7;
constexpr int kColStatus = 8; // "状态"
constexpr int kColumns = 9;

} // namespace mc::app
