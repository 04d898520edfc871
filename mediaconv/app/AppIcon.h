#pragma once
#include <QIcon>
#include <QImage>

namespace mc::app {

/// The program's icon at `size` pixels square (from the built-in pictures).
QImage AppIconImage(int size);
/// The program's icon: the installed one of the icon theme, else the built-in pictures.
QIcon AppIcon();

} // namespace mc::app
