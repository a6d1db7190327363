#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QVariantAnimation;

namespace bl {

// The word hello in joined hand lettering: two open sub-paths of cubic curves in a 638 × 200 box.
struct HelloScript {
    static constexpr double aspectRatio = 3.19; // 638 / 200
    static constexpr double strokeFactor = 0.0744415; // line width over the mark's height
    static constexpr QSizeF designSize { 638, 200 };

    static const QPainterPath& letteringPath();
    // The lettering kept in proportion and centred in `rect`, inset by half the mark's line width.
    static QPainterPath path(const QRectF& rect);
};

// The greeting drawn on stroke by stroke in the brand gradient.
struct HelloMark {
    double height = 0;

    QSizeF size() const { return { height * HelloScript::aspectRatio, height }; }
    double lineWidth() const { return height * HelloScript::strokeFactor; }

    // The first `progress` (0…1) of the path's length, sub-paths in order.
    static QPainterPath trimmed(const QPainterPath& path, double progress);
    // Draws the mark framed height tall and centred in `bounds`.
    void paint(QPainter& painter, const QRectF& bounds, double progress) const;
};

// The mark as a widget: each time it is shown it draws on over 1.9 s, or at once when motion is reduced.
class HelloMarkWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    explicit HelloMarkWidget(double height = 78, QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }
    QVariantAnimation* animation() const { return m_animation; }
    QSize sizeHint() const override;

signals:
    void progressChanged(double progress);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setProgress(double progress);

    HelloMark m_mark;
    double m_progress = 0;
    bool m_reduceMotion = false;
    QVariantAnimation* m_animation;
};

} // namespace bl
