/*
 * Filters events of watched line edits before the boxes see them: returning true swallows a key or
 * paste, returning false lets it through. The static functions hold the rules and eventFilter
 * decides when each applies, calling m_refuse on a refusal.
 */
#include "FrameSizeKeyFilter.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

namespace mc {

FrameSizeKeyFilter::FrameSizeKeyFilter(std::function<void()> refuse, QObject* parent)
    : QObject(parent), m_refuse(std::move(refuse)) {}

bool FrameSizeKeyFilter::CharAccepted(QChar c) {
    if (c >= QChar('0') && c <= QChar('9'))
        return true;
    // Control characters such as Backspace arrive as key text too, and dropping them would make
    // the box uneditable.
    return !c.isPrint();
}

bool FrameSizeKeyFilter::PasteAccepted(const QString& text) {
    for (QChar c : text)
        if (c < QChar('0') || c > QChar('9'))
            return false;
    return true;
}

bool FrameSizeKeyFilter::TextRefusedOnLeave(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // "0" and "-5" are refused here, while an empty box fails the conversion and passes.
    return ok && value <= 0;
}

bool FrameSizeKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            // A paste is accepted or dropped as a whole, so "12px" inserts nothing.
            if (PasteAccepted(QGuiApplication::clipboard()->text()))
                return false;
            if (m_refuse)
                m_refuse();
            return true;
        }
        // Shortcuts (copy, select all, undo ...) are not typing.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        if (text.isEmpty())
            return false;
        for (QChar c : text) {
            if (!CharAccepted(c)) {
                // The first bad character drops the key event and ends the loop, so the message
                // shows once.
                if (m_refuse)
                    m_refuse();
                return true;
            }
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        // Only a move of the focus inside the window is leaving the box; a message box or
        // another window taking the focus is not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        if (TextRefusedOnLeave(edit->text()) && m_refuse)
            m_refuse();
        // Even after a refusal the event goes on, so the focus still leaves the box.
        return false;
    }
    return false;
}

} // namespace mc
