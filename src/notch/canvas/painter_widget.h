#pragma once

#include "tiles/painting.h"

#include <QWidget>

class QHelpEvent;

namespace bl {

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
