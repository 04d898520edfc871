#pragma once
// The picture of the frame preview: a canvas of the widget's own size that keeps what was drawn
// on it until something draws over it, and reports clicks.

#include <QImage>
#include <QWidget>

namespace mc {

class PreviewImage : public QWidget {
    Q_OBJECT
public:
    PreviewImage(const QString& objectName, QSize size, QWidget* parent = nullptr);

    /// What the picture shows; draw on it and call update().
    QImage& Canvas() { return m_canvas; }
    const QImage& Canvas() const { return m_canvas; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_canvas;
};

} // namespace mc
