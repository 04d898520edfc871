#pragma once
// Binds what a choice of a radio group changes elsewhere in a window: the choice rules of the
// settings (ChoiceRules: controls that cannot apply while a radio group has a certain item
// chosen, such as everything that changes the picture while the video is copied), and the key
// frames the clip cutter shows while the video is copied.

class QWidget;

namespace mc {

class ClipCutter;
class RadioGroup;

/// For every choice rule whose radio group `window` holds: while the rule's item is chosen, its
/// controls are disabled and their tool tips (and those of the controls inside them that have
/// their own) give the rule's reason in the user's language; once another item is chosen they
/// are enabled and their own tool tips come back. Disabling a control leaves its own enabled
/// state alone, so the check-box rules of the controls inside still hold afterwards. Applies
/// the rules at once and whenever a group's item changes (by the user or by the program).
void WireChoiceRules(QWidget* window);

/// While `videoCodec` has "不转换" chosen (kCopyCodecIndex), `cutter` shows the key frames: a
/// copied video starts at one. Applies at once and whenever the choice changes.
void ShowKeyFramesWhileCopied(RadioGroup* videoCodec, ClipCutter* cutter);

} // namespace mc
