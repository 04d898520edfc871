#pragma once
// A horizontal track bar that can also show a selection range (a coloured band along the groove
// between two positions), marks at chosen positions (short strokes above the groove) and hide
// its thumb.

#include <QSlider>

#include <vector>

namespace mc {

class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(const QString& objectName, QWidget* parent = nullptr);

    int SelStart() const { return m_selStart; }
    int SelEnd() const { return m_selEnd; }
    void SetSelStart(int position);
    void SetSelEnd(int position);
    /// Whether the band between SelStart and SelEnd is drawn.
    void SetShowSelRange(bool show);
    /// Positions marked above the groove (the key frames); none by default.
    void SetMarks(std::vector<int> positions);
    const std::vector<int>& Marks() const { return m_marks; }
    bool SliderVisible() const { return m_sliderVisible; }
    void SetSliderVisible(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_selStart = 0;
    int m_selEnd = 0;
    bool m_showSelRange = false;
    bool m_sliderVisible = true;
    std::vector<int> m_marks;
};

} // namespace mc
