#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace bl {

// A small spinning progress indicator: twelve ticks fading round, turning only while shown. The one
// spinner of the panel and the settings window.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int ticks = 12;

    // Without a tint it takes the palette's secondary text colour, so it follows the surface it sits on.
    explicit BusyIndicator(QColor tint, QWidget* parent = nullptr);
    explicit BusyIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return { 16, 16 }; }
    bool isTurning() const { return m_timer.isActive(); }
    QColor tint() const;

    // The ticks as they stand at `step` (0 … ticks - 1), inside `box`: for controls that draw the
    // spinner themselves.
    static void paint(QPainter& painter, const QRectF& box, const QColor& tint, int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_tint;
    QTimer m_timer;
    int m_step = 0;
};

} // namespace bl
