#pragma once
#include <QIcon>
#include <QImage>

namespace mc::app {

/// The program's icon, drawn at `size` pixels square.
QImage AppIconImage(int size);
/// The program's icon in the usual sizes.
QIcon AppIcon();

} // namespace mc::app
