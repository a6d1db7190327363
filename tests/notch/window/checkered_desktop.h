#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace bl::test {

// Orange and blue squares of 40 points: whatever the panel lets through or leaves uncovered shows.
inline void paintCheckers(QWidget& widget)
{
    QPainter p(&widget);
    for (int y = 0; y < widget.height(); y += 40)
        for (int x = 0; x < widget.width(); x += 40)
            p.fillRect(x, y, 40, 40, ((x + y) / 40) % 2 ? QColor(0xe8, 0x6a, 0x3c) : QColor(0x3c, 0x8a, 0xe8));
}

} // namespace bl::test
