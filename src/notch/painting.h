#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>

class QHelpEvent;
class QPainter;

namespace bl {

// A painter's paint step: draws into `rect` of whatever device the painter is on.
using PaintFunction = std::function<void(QPainter& painter, const QRectF& rect)>;

// Renders a painter into a transparent image of `size` logical pixels at `scale` device pixels each
// (scale 2 for PNG export).
QImage renderImage(const QSizeF& size, qreal scale, const PaintFunction& paint);

// Answers a tooltip event with `text` shown exactly as it is, markup included; an empty text hides
// the tooltip and leaves the event ignored.
void showPlainToolTip(QHelpEvent* help, const QString& text, QWidget* widget);

// Hosts a painter in a widget: the same paint step the images use, over the widget's whole rect.
class PainterWidget : public QWidget {
    Q_OBJECT

public:
    explicit PainterWidget(PaintFunction paint = {}, QWidget* parent = nullptr);

    void setPaintFunction(PaintFunction paint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaintFunction m_paint;
};

} // namespace bl
