#pragma once
// The "关于" box of mediaconv: the program's version, the versions of the FFmpeg libraries and
// of Qt it runs with, and the licences of the libraries it is built on.

#include <QString>

class QMessageBox;
class QWidget;

namespace mc::app {

/// The box's text (rich text): the program and its version, FFmpeg's version and the versions
/// of its libraries as loaded, the Qt version in use, and a licence line for each library the
/// program depends on (FFmpeg's as its build reports it).
QString AboutText();

/// Opens the box (object name "aboutBox") window-modal over `parent` without blocking, and
/// returns it; it deletes itself when closed.
QMessageBox* ShowAbout(QWidget* parent);

} // namespace mc::app
