#pragma once

#include "core/records/alert.h"
#include "tiles/connector_icon.h"
#include "tiles/text_run.h"

#include <QAbstractButton>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace bl {

class MotionAnimation;

// The banner that drops out of the notch: closed, a round badge with the alert's app icon; open, a
// pill with the title, the detail line and, for a safe link, an arrow. Draws from its inputs.
struct NotchDropBanner {
    NotchAlert alert;
    // 0 closed … 1 open; in between while the banner opens or closes.
    double openness = 0;

    struct Layout {
        QRectF shape;
        double cornerRadius = 0;
        ConnectorIcon icon;
        QRectF iconRect;
        std::optional<QRectF> warningMark;
        TextRun title;
        TextRun detail;
        std::optional<QRectF> arrow;
        double textOpacity = 0; // the text block and the arrow
        QString help;
    };

    static QString help(const NotchAlert& alert);
    // The banner's size at an openness, between the closed and the open size.
    static QSizeF size(double openness);
    // `rect` is the banner's frame.
    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

// The banner as a button: the whole shape takes the click.
class DropBannerView : public QAbstractButton {
    Q_OBJECT

public:
    explicit DropBannerView(QWidget* parent = nullptr);

    const NotchAlert& alert() const { return m_banner.alert; }
    void setAlert(const NotchAlert& alert);
    double openness() const { return m_banner.openness; }
    void setOpenness(double openness);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    NotchDropBanner m_banner;
};

} // namespace bl
