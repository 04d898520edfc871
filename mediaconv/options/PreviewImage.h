#pragma once
// The picture of the frame preview: a canvas of the widget's own size that keeps what was drawn
// on it until something draws over it, and reports clicks. Of a fixed size, or growing with the
// space its layout gives it (the canvas is then made anew at each new size and `resized` asks
// its owner to draw it again).

#include <QImage>
#include <QWidget>

namespace mc {

class PreviewImage : public QWidget {
    Q_OBJECT
public:
    PreviewImage(const QString& objectName, QSize size, QWidget* parent = nullptr);

    /// Lets the picture grow beyond the size it was made with (which stays its smallest).
    void AllowGrowth();
    QSize sizeHint() const override { return minimumSize(); }

    /// What the picture shows; draw on it and call update().
    QImage& Canvas() { return m_canvas; }
    const QImage& Canvas() const { return m_canvas; }

signals:
    void clicked();
    /// The canvas was made anew at the widget's new size, filled with the window colour.
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_canvas;
};

} // namespace mc
