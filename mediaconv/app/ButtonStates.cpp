/*
 * Works out which run controls are enabled by copying the state before an event and overwriting
 * just the flags that event affects. Nothing is kept between calls, so the caller holds the state
 * and must pass in events in the order they happen.
 */
#include "ButtonStates.h"

namespace mc::app {

bool ButtonStates::operator==(const ButtonStates& o) const {
    return Add == o.Add && Remove == o.Remove && Clear == o.Clear && Start == o.Start &&
           Stop == o.Stop && Pause == o.Pause && Resume == o.Resume && Setting == o.Setting &&
           Option == o.Option && Open == o.Open;
}

ButtonStates NextButtonStates(const ButtonStates& before, ButtonEvent event, bool threadMode,
                              bool rowsRemain) {
    ButtonStates s = before;
    switch (event) {
    case ButtonEvent::ProgramStart:
        s = ButtonStates{};
        break;
    case ButtonEvent::JobAdded:
        s.Remove = s.Clear = s.Start = s.Setting = s.Option = true;
        break;
    case ButtonEvent::Start:
        s.Add = s.Remove = s.Clear = s.Start = false;
        // Without thread mode a run offers neither Stop nor Pause.
        s.Stop = s.Pause = threadMode;
        s.Resume = false;
        s.Setting = s.Option = false;
        s.Open = true;
        break;
    case ButtonEvent::Pause:
        s.Pause = false;
        s.Resume = true;
        break;
    case ButtonEvent::Resume:
        s.Pause = true;
        s.Resume = false;
        break;
    case ButtonEvent::Stop:
        // Pause and Resume stay as they are until BatchEnded turns them off.
        s.Stop = false;
        break;
    case ButtonEvent::BatchEnded:
        // The list takes new files again; Start converts what has not been converted.
        s.Stop = s.Pause = s.Resume = false;
        s.Add = s.Remove = s.Clear = s.Setting = s.Option = true;
        s.Start = rowsRemain;
        break;
    case ButtonEvent::Clear:
        s.Add = true;
        s.Remove = s.Clear = s.Start = s.Open = s.Setting = s.Option = false;
        break;
    case ButtonEvent::Remove:
        // Removing the last row turns these six flags off together, while Add, Stop, Pause and
        // Resume keep their state.
        s.Remove = s.Clear = s.Start = s.Open = rowsRemain;
        s.Setting = s.Option = s.Open;
        break;
    }
    return s;
}

} // namespace mc::app
