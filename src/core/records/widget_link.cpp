/*
 * Finds the page a widget opens by trying its sources in turn, from the most specific to the most
 * general. A candidate that validURL refuses falls through to the next one. Templates are checked
 * only after filling, because the parameters can decide whether the result is a usable URL.
 */
#include "core/records/widget_link.h"

namespace bl::WidgetLink {

using namespace Qt::StringLiterals;

namespace {

    // Blanks and tabs only: a line break in a value is kept and encoded.
    QString trimBlanks(const QString& text)
    {
        const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && isBlank(text[start]))
            ++start;
        while (end > start && isBlank(text[end - 1]))
            --end;
        return text.mid(start, end - start);
    }

    bool hasUnfilledPlaceholder(const QString& text)
    {
        // Testing the first "{" is enough: a "}" that follows a later "{" follows the first one
        // too.
        const qsizetype open = text.indexOf(u'{');
        return open >= 0 && text.indexOf(u'}', open + 1) >= 0;
    }

} // namespace

std::optional<QUrl> validURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed);
    if (!url.isValid())
        return std::nullopt;
    // Text without a scheme parses as a relative URL with an empty scheme, so it is refused here.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString substitute(const QString& text, const QMap<QString, QString>& params)
{
    QString out = text;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QString value = trimBlanks(it.value());
        // A blank value leaves its placeholder standing, which is how fillTemplate knows to drop
        // the query item or reject the path.
        if (value.isEmpty())
            continue;
        // Letters, digits and the characters a URL path allows stay; "&" is encoded as well so a
        // value cannot split a query.
        QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value, "!$&'()*+,=:@/"));
        // Runs after the percent-encoding, so the "%" of "%26" is not encoded again: "a&b c"
        // becomes "a%26b%20c".
        encoded.replace(u"?"_s, u"%3F"_s).replace(u"&"_s, u"%26"_s).replace(u"#"_s, u"%23"_s);
        out.replace(u'{' + it.key() + u'}', encoded);
    }
    return out;
}

std::optional<QString> fillTemplate(const QString& urlTemplate, const QMap<QString, QString>& params)
{
    // Split before filling, so each query item can be judged alone. With id = 7 and no "from",
    // "/p/{id}?from={from}&tab=1" gives "/p/7?tab=1".
    const qsizetype question = urlTemplate.indexOf(u'?');
    const QString path = substitute(question < 0 ? urlTemplate : urlTemplate.left(question), params);
    if (hasUnfilledPlaceholder(path))
        return std::nullopt;
    if (question < 0)
        return path;

    QStringList kept;
    const QStringList pieces = urlTemplate.mid(question + 1).split(u'&', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QString filled = substitute(piece, params);
        if (!hasUnfilledPlaceholder(filled))
            kept.append(filled);
    }
    // With no item left the "?" goes as well.
    if (kept.isEmpty())
        return path;
    return path + u'?' + kept.join(u'&');
}

std::optional<QUrl> resolve(const NotchWidget& widget, const Catalogue& catalogue)
{
    if (widget.link) {
        if (auto url = validURL(*widget.link))
            return url;
    }
    if (const auto key = widget.metricKey()) {
        if (const auto found = catalogue.byMetric.constFind(*key); found != catalogue.byMetric.constEnd()) {
            if (const auto filled = fillTemplate(*found, widget.params)) {
                if (auto url = validURL(*filled))
                    return url;
            }
        }
    }
    // Last resort: the app's page is used as it stands, without filling in params.
    if (const auto found = catalogue.byApp.constFind(widget.appId); found != catalogue.byApp.constEnd())
        return validURL(*found);
    return std::nullopt;
}

} // namespace bl::WidgetLink
