#pragma once
// Synthetic mouse input for the watermark widgets.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace wmtest {

inline void sendMouse(QWidget* w, QEvent::Type type, QPointF global, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF local = w->mapFromGlobal(global);
    QMouseEvent ev(type, local, local, global, button, buttons, mods);
    QApplication::sendEvent(w, &ev);
}

/// Presses `button` at `local` on `w`, moves the mouse by each of `steps` (relative to the press
/// point, as the hand would), and releases it at the last point.
inline void drag(QWidget* w, QPoint local, std::initializer_list<QPoint> steps,
                 Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF start = w->mapToGlobal(QPointF(local));
    sendMouse(w, QEvent::MouseButtonPress, start, button, button, mods);
    QPointF last = start;
    for (const QPoint& d : steps) {
        last = start + QPointF(d);
        sendMouse(w, QEvent::MouseMove, last, Qt::NoButton, button, mods);
    }
    sendMouse(w, QEvent::MouseButtonRelease, last, button, Qt::NoButton, mods);
}

} // namespace wmtest
