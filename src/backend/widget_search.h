#pragma once

#include "backend/connector_catalogue.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace bl {

// One hit of a search: the entry and those of its metrics that match.
struct WidgetSearchResult {
    ConnectorEntry app;
    QList<MetricDescriptor> metrics;

    // The identity in lists.
    const QString& id() const { return app.id; }

    bool operator==(const WidgetSearchResult&) const = default;
};

// The search behind the widget browser's and the Apps pane's search fields: every word typed must
// occur, either in the entry's own text (the whole entry matches) or together with the text of
// one of its metrics (then only those metrics match).
namespace WidgetSearch {

    // The query lower-cased and cut at every space (U+0020) and comma; empty pieces dropped.
    QStringList tokens(const QString& query);

    // Whether a token is a substring of a text. Both are lower-cased and compared in one
    // normalisation form, so canonically equivalent spellings match; accents are not folded, and
    // a match never ends inside a character (a base letter does not match itself with an accent).
    bool occurs(const QString& token, const QString& text);

    // Results in the order of the entries. No words: every entry, each without metrics.
    QList<WidgetSearchResult> search(const QString& query, const QList<ConnectorEntry>& entries);

} // namespace WidgetSearch

} // namespace bl
