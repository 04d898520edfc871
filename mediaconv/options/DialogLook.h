#pragma once
// Colours the option dialog gives some of its boxes beyond what the style does, and the painted
// icon of its add button.

#include <QIcon>

class QWidget;

namespace mc {

/// A read-only box on the window's grey.
void GreyBackground(QWidget* box);
/// A box on the tool-tip colours (the video bit rate), greyed like `greyedLike` while disabled.
void ToolTipColours(QWidget* box, const QWidget* greyedLike);
/// A green disc with a white plus, 16 by 16 pixels.
QIcon AddIcon();
/// Makes `window` at least as large as its contents need now (what it shows once it is filled
/// and styled may need more room than it had when it was made); that size becomes its minimum.
void GrowToContents(QWidget* window);

} // namespace mc
