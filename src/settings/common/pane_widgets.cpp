/*
 * Gives the settings panes their small shared parts: an app icon, caption and secondary labels,
 * one-line problem and progress notices, and the check made before a server's link is opened. The
 * notices are put together from the same row layout and secondary label that panes can use
 * directly. Label texts are set as plain text, so markup in a message is shown literally.
 */
#include "settings/common/pane_widgets.h"

#include "backend/api_client.h"
#include "core/stores/log_file.h"
#include "notch/panel/busy_indicator.h"
#include "platform/symbols.h"
#include "tiles/connector_icon.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace bl {

AppIconView::AppIconView(MetricApp app, int size, bool enabled, std::optional<QString> fileURL, QWidget* parent)
    : QWidget(parent)
    , m_app(std::move(app))
    , m_size(size)
    , m_enabled(enabled)
    , m_fileURL(std::move(fileURL))
{
    setFixedSize(size, size);
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Built afresh on each paint from the stored values, so the view caches no image. The fixed
    // size makes rect() match m_size.
    ConnectorIcon { m_app, double(m_size), m_enabled, m_fileURL }.paint(painter, QRectF(rect()));
}

namespace PaneStyle {

    QColor orange() { return QColor(255, 149, 0); }

    QLabel* caption(const QString& text, std::optional<QColor> colour, bool selectable)
    {
        // The label has no parent yet; the caller must put it in a layout or give it one.
        return asCaption(new QLabel(text), colour, selectable);
    }

    // Restyles the given label in place and returns the same pointer. Only the pixel size of its
    // font changes; family and weight stay.
    QLabel* asCaption(QLabel* label, std::optional<QColor> colour, bool selectable)
    {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(11);
        label->setFont(font);
        if (colour) {
            QPalette palette = label->palette();
            // Without a group argument this sets all three groups, so the colour also stays when
            // the label is disabled.
            palette.setColor(QPalette::WindowText, *colour);
            label->setPalette(palette);
        } else {
            label->setForegroundRole(QPalette::PlaceholderText);
        }
        // False leaves the label's interaction flags as they were; it does not turn selection off.
        if (selectable)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    }

    QLabel* secondary(const QString& text)
    {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::PlaceholderText);
        return label;
    }

    QHBoxLayout* row(QWidget* host, int spacing)
    {
        // Installs the layout on `host`, which must not have one already.
        auto* layout = new QHBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing);
        return layout;
    }

    QWidget* problem(const QString& text, QWidget* parent)
    {
        auto* host = new QWidget(parent);
        host->setObjectName(u"problem"_s);
        auto* layout = row(host, 6);
        auto* icon = new QLabel(host);
        // The tint is read from the host's palette, inherited from `parent`, and is fixed in the
        // pixmap once the line is built.
        icon->setPixmap(
            Symbols::icon(u"exclamationmark.triangle"_sym, host->palette().color(QPalette::PlaceholderText), 14)
                .pixmap(14, 14));
        layout->addWidget(icon);
        QLabel* label = secondary(text);
        // secondary() leaves wrapping off; here long messages need it, and the stretch gives them
        // the width beside the icon.
        label->setWordWrap(true);
        layout->addWidget(label, 1);
        return host;
    }

    QWidget* progressLine(const QString& text, QWidget* parent)
    {
        auto* host = new QWidget(parent);
        auto* layout = row(host, 8);
        layout->addWidget(new BusyIndicator(host));
        layout->addWidget(secondary(text), 1);
        return host;
    }

} // namespace PaneStyle

// Only decides and logs; opening the link is left to the caller, who must heed the result.
bool mayOpenServerLink(const QUrl& url, LogFile& log, const QString& category)
{
    if (url.isValid() && detail::carriesTokenSafely(url))
        return true;
    // The query is left out because it may carry tokens that don't belong in a log;
    // toDisplayString() drops a password as well.
    log.write(category, u"refused to open a link that is not https: "_s + url.toDisplayString(QUrl::RemoveQuery));
    return false;
}

} // namespace bl
