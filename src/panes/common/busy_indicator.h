#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace bl {

// A small spinning progress indicator: twelve ticks fading round, turning only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(QColor tint, QWidget* parent = nullptr);

    QSize sizeHint() const override { return { 16, 16 }; }
    bool isTurning() const { return m_timer.isActive(); }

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
