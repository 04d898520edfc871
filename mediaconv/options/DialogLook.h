#pragma once
// How the option dialog draws a few of its controls: the grey of read-only boxes and the painted
// icon of the add buttons.

#include <QIcon>
#include <QWidget>

namespace mc {

/// Gives a read-only box the window's grey as its background.
void GreyBackground(QWidget* w);

/// A green disc with a white plus, 16 by 16 pixels.
QIcon AddIcon();

} // namespace mc
