#pragma once
// The enabled state of the main window's run controls and how every event of the job list
// changes it. Pure data, no widgets: the window applies the result to its buttons.

namespace mc::app {

struct ButtonStates {
    bool Add = true;
    bool Remove = false;
    bool Clear = false;
    bool Start = false;
    bool Stop = false;
    bool Pause = false;
    bool Resume = false;
    bool Setting = false;
    bool Option = false; ///< the preset combo
    bool Open = false;   ///< "打开文件夹"

    bool operator==(const ButtonStates& o) const;
    bool operator!=(const ButtonStates& o) const { return !(*this == o); }
};

enum class ButtonEvent {
    ProgramStart,
    JobAdded,
    Start,
    Pause,
    Resume,
    Stop,
    BatchEnded,
    Clear,
    Remove,
};

/// The state after `event` happened in state `before`. `threadMode` is the state of the
/// thread-mode check box (read at Start); `rowsRemain` whether the list still has rows (read at
/// Remove), or at the batch's end whether rows are left that a new Start would convert.
/// Controls the event does not name keep their state.
ButtonStates NextButtonStates(const ButtonStates& before, ButtonEvent event, bool threadMode,
                              bool rowsRemain);

} // namespace mc::app
