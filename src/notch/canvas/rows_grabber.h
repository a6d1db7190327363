#pragma once

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace bl {

class MotionAnimation;
class NotchLayoutModel;
class NotchViewModel;

// The arithmetic and look of the handle in the grid's footer strip.
namespace RowsGrabberMetrics {
    // Dragging this far down adds one row.
    inline constexpr double pointsPerRow = 94;
    // The grabber also takes the pointer this far below the strip.
    inline constexpr double hitExtension = 10;
    inline constexpr auto accessibleName = u"Resize";

    // The fractional row count asked for `translationY` points into a drag (the model clamps it).
    double rowsForDrag(qint64 rowsAtDragStart, double translationY);
    // 44 × 4 at rest, 56 × 4 highlighted; `emphasis` runs between the two while they animate.
    QRectF capsule(const QRectF& strip, double emphasis);
    QColor capsuleColour(double emphasis);
    // The row count shown, "3 rows": the preview's while there is one, else the committed one.
    QString accessibleValue(const NotchLayoutModel& model);
} // namespace RowsGrabberMetrics

// The handle below the grid: dragging it gives the grid 1 to 4 rows; the panel follows the
// fractional count during the drag and the model commits the rounded count at the end. The widget
// is the footer strip plus `hitExtension` points below it, which it only takes the pointer in.
class RowsGrabber : public QWidget {
    Q_OBJECT

public:
    RowsGrabber(NotchViewModel* view, NotchLayoutModel* model, QWidget* parent = nullptr);

    bool isResizing() const { return m_isResizing; }
    bool isGrabberHovered() const { return m_isHovered; }
    bool grabberHighlighted() const { return m_isResizing || m_isHovered; }
    qint64 rowsAtDragStart() const { return m_rowsAtDragStart; }
    QRectF stripRect() const;

    // The accessible adjustments: one row more or less, committed and persisted.
    void increment();
    void decrement();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovered(bool hovered);
    void setResizing(bool resizing);
    void highlightChanged(bool before);
    void updateAccessibleValue();

    QPointer<NotchViewModel> m_view;
    QPointer<NotchLayoutModel> m_model;
    bool m_isResizing = false;
    bool m_isHovered = false;
    qint64 m_rowsAtDragStart = 2;
    std::optional<QPointF> m_pressAt;
    double m_emphasis = 0;
    MotionAnimation* m_emphasisAnimation;
};

// The capsule at the footer's trailing end while a newer version is ready: a click asks the view
// model to open the update. It comes and goes with a fade and a scale from 0.9, and is hidden, taking
// no space, while no update is offered.
class UpdateNotice : public QWidget {
    Q_OBJECT

public:
    static constexpr auto help = u"A newer version of Bright Ledger is ready to install";
    static constexpr double trailingPadding = 16;

    explicit UpdateNotice(NotchViewModel* view, QWidget* parent = nullptr);

    struct Label {
        QSizeF size; // the capsule
        QRectF symbol;
        QRectF text;
        QString title; // "Update to " and the version
    };
    static Label label(const QString& version);
    // The capsule within the widget.
    QRectF capsuleRect() const;

    QSize sizeHint() const override;
    // 0 (gone) to 1 (in place) while the notice comes and goes.
    double presence() const { return m_presence; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();

    QPointer<NotchViewModel> m_view;
    std::optional<QString> m_followed; // the offer last shown or hidden
    QString m_version; // kept while the notice fades out
    double m_presence = 0;
    MotionAnimation* m_transition;
};

} // namespace bl
