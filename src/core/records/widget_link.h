#pragma once

#include "core/records/widget.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace bl {

// The web page a tile opens: the widget's own link, else a template for its metric filled from
// its params, else a page for its app.
namespace WidgetLink {

    struct Catalogue {
        QHash<QString, QString> byMetric; // metric key ("stripe/mrr", "custom/x") → URL template
        QHash<QString, QString> byApp; // app id → URL
        bool operator==(const Catalogue&) const = default;
    };

    // The http or https URL with a host that the text denotes, else nothing.
    std::optional<QUrl> validURL(const QString& text);

    // The text with every "{name}" whose parameter has a non-blank value filled, percent-encoded.
    QString substitute(const QString& text, const QMap<QString, QString>& params);

    // The template filled from params; query items left unfilled are dropped, while an unfilled
    // path makes the template unusable (nothing).
    std::optional<QString> fillTemplate(const QString& urlTemplate, const QMap<QString, QString>& params);

    std::optional<QUrl> resolve(const NotchWidget& widget, const Catalogue& catalogue);

} // namespace WidgetLink

} // namespace bl
