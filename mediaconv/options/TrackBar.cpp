/*
 * Paints a horizontal slider in layers: the style's groove, thumb and ticks first, then the marks
 * above the groove, then the selection band below it. The setters only store a value and ask for a
 * repaint with update(); paintEvent turns the stored state into pixels. Positions are kept as
 * given and limited to the slider's range while painting, so they may be set before the range is.
 */
#include "TrackBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <climits>

namespace mc {

TrackBar::TrackBar(const QString& objectName, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(objectName);
}

void TrackBar::SetSelStart(int position) {
    m_selStart = position;
    update();
}

void TrackBar::SetSelEnd(int position) {
    m_selEnd = position;
    update();
}

void TrackBar::SetShowSelRange(bool show) {
    m_showSelRange = show;
    update();
}

void TrackBar::SetMarks(std::vector<int> positions) {
    m_marks = std::move(positions);
    update();
}

void TrackBar::SetSliderVisible(bool visible) {
    m_sliderVisible = visible;
    update();
}

void TrackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove;
    if (m_sliderVisible)
        opt.subControls |= QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks)
        opt.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);

    // An empty range has no scale to place positions on, so marks and band are left out.
    if (maximum() <= minimum())
        return;
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The thumb's centre travels the groove's width less one thumb width. With a groove 200 wide,
    // a thumb 10 wide and a range of 0 to 100, value 50 lands at 95 + 5 = 100 pixels from the
    // groove's left edge.
    const int span = groove.width() - handle.width();
    const int offset = groove.x() + handle.width() / 2;
    auto xOf = [&](int v) {
        return offset + QStyle::sliderPositionFromValue(minimum(), maximum(), v, span);
    };
    if (!m_marks.empty()) {
        // Strokes just above the groove (the selection band is below it), one per pixel column
        // however many fall into it.
        const int top = qMax(0, groove.top() - 6);
        QColor mark(30, 110, 190);
        if (!isEnabled())
            mark.setAlpha(110);
        // Only neighbouring entries are compared, so the one-stroke-per-column rule relies on
        // positions in ascending order.
        int lastX = INT_MIN;
        for (int position : m_marks) {
            const int x = xOf(qBound(minimum(), position, maximum()));
            if (x != lastX)
                p.fillRect(QRect(x, top, 1, groove.top() - top), mark);
            lastX = x;
        }
    }
    if (!m_showSelRange || m_selEnd <= m_selStart)
        return;
    const int x1 = xOf(qBound(minimum(), m_selStart, maximum()));
    const int x2 = xOf(qBound(minimum(), m_selEnd, maximum()));
    // A band under the groove with a mark at each end, in a colour apart from the groove's fill.
    const int y = qMin(groove.bottom() + 3, height() - 4);
    QColor band(214, 110, 20);
    if (!isEnabled())
        band.setAlpha(110);
    // Both end columns belong to the band: x1 = 20 and x2 = 50 fill 31 pixels.
    p.fillRect(QRect(x1, y, qMax(1, x2 - x1 + 1), 3), band);
    p.fillRect(QRect(x1, y - 3, 1, 6), band);
    p.fillRect(QRect(x2, y - 3, 1, 6), band);
}

} // namespace mc
