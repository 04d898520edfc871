/*
 * Shows a modal dialog in which a one-second timer lowers a counter and rewrites the label until
 * the dialog accepts itself.
 */
#include "CountdownDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mc::app {

CountdownDialog::CountdownDialog(const QString& text, int seconds, QWidget* parent)
    : QDialog(parent), m_text(text), m_left(seconds) {
    setObjectName(QStringLiteral("frmCountdown"));
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(m_text.arg(m_left), this);
    m_label->setObjectName(QStringLiteral("lblCountdown"));
    layout->addWidget(m_label);
    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // As the default button it also answers Enter, which ends the countdown with a rejection.
    cancel->setDefault(true);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CountdownDialog::tick);
}

bool CountdownDialog::RunOut() {
    // Ticks arrive through the event loop that exec() runs.
    m_timer->start();
    return exec() == QDialog::Accepted;
}

void CountdownDialog::tick() {
    // Starting from 3, the label shows 3, 2 and 1, and the third tick accepts without displaying
    // 0.
    if (--m_left <= 0) {
        m_timer->stop();
        accept();
        return;
    }
    m_label->setText(m_text.arg(m_left));
}

} // namespace mc::app
