/*
 * Finds the catalogue entries and metrics that contain every word of a query. The query is folded
 * and cut into words by tokens, joined builds one folded text per entry and per metric, and
 * allOccur tests the words against it through occursFolded. Folding happens before any comparison,
 * since occursFolded compares its arguments as they are.
 */
#include "backend/widget_search.h"

#include <QTextBoundaryFinder>

namespace bl {

namespace WidgetSearch {

    namespace {

        // One form for queries and texts: lower case, then composed, so that canonically
        // equivalent spellings (precomposed or with combining marks) compare equal.
        QString fold(const QString& text) { return text.toLower().normalized(QString::NormalizationForm_C); }

        // Both sides already folded.
        bool occursFolded(const QString& token, const QString& text)
        {
            qsizetype from = 0;
            // Built at the first hit only, so a text without the token costs no boundary analysis.
            std::optional<QTextBoundaryFinder> characters;
            while (true) {
                const qsizetype at = text.indexOf(token, from);
                if (at < 0)
                    return false;
                if (!characters)
                    characters.emplace(QTextBoundaryFinder::Grapheme, text);
                characters->setPosition(at);
                const bool startsClean = characters->isAtBoundary();
                // A hit must also end on a character boundary: "x" is found in "x" plus a
                // combining circumflex, which has no composed form, but position 1 lies inside
                // that character.
                characters->setPosition(at + token.size());
                if (startsClean && characters->isAtBoundary())
                    return true;
                // Moves on by one unit, not by the token's length, so that overlapping occurrences
                // are tried too.
                from = at + 1;
            }
        }

        bool allOccur(const QStringList& tokens, const QString& text)
        {
            for (const QString& token : tokens)
                if (!occursFolded(token, text))
                    return false;
            return true;
        }

        QString joined(QStringList parts, const std::optional<QList<QString>>& keywords)
        {
            if (keywords)
                parts.append(*keywords);
            return fold(parts.join(u' '));
        }

    } // namespace

    QStringList tokens(const QString& query)
    {
        QStringList out;
        const QString folded = fold(query);
        qsizetype start = 0;
        // Runs one step past the end, which closes the last word like a separator. "mrr, new"
        // gives "mrr" at the comma, nothing at the space (i equals start) and "new" at i = 8.
        for (qsizetype i = 0; i <= folded.size(); ++i) {
            if (i == folded.size() || folded[i] == u' ' || folded[i] == u',') {
                if (i > start)
                    out.append(folded.mid(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }

    bool occurs(const QString& token, const QString& text) { return occursFolded(fold(token), fold(text)); }

    QList<WidgetSearchResult> search(const QString& query, const QList<ConnectorEntry>& entries)
    {
        const QStringList words = tokens(query);
        QList<WidgetSearchResult> results;
        // Without this branch allOccur would hold for an empty word list and each entry would come
        // with all its metrics.
        if (words.isEmpty()) {
            results.reserve(entries.size());
            for (const ConnectorEntry& entry : entries)
                results.append({ entry, {} });
            return results;
        }
        for (const ConnectorEntry& entry : entries) {
            const QString entryText = joined({ entry.name, entry.tagline }, entry.keywords);
            if (allOccur(words, entryText)) {
                results.append({ entry, entry.metrics });
                continue;
            }
            QList<MetricDescriptor> matching;
            for (const MetricDescriptor& metric : entry.metrics) {
                const QString metricText = joined({ metric.label, metric.shortLabel, metric.id }, metric.keywords);
                // Words may be split between the two texts: "shop orders" finds the metric
                // "Orders" of an app "Shop". The space keeps a word from matching across the seam.
                if (allOccur(words, entryText + u' ' + metricText))
                    matching.append(metric);
            }
            if (!matching.isEmpty())
                results.append({ entry, matching });
        }
        return results;
    }

} // namespace WidgetSearch

} // namespace bl
