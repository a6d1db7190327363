/*
 * Supplies the name, symbol and colours under which a service or custom app is shown. A fixed list
 * is built once, together with an index by id, and lookups go through the caller's extra apps,
 * then that index, then two fallbacks, so a lookup always yields an app. Custom apps are put
 * together from the "custom" entry or from the app whose icon they borrow. Apps are handed out by
 * value, so callers can change theirs without touching the shared catalogue.
 */
#include "core/logic/app_catalog.h"

#include <QHashFunctions>

namespace bl {

using namespace Qt::StringLiterals;

namespace {

    // Fills MetricApp by position, so the order must follow the struct's fields. Without a chart
    // colour chartHex stays absent; the last two fields belong to custom apps and are absent here
    // too.
    MetricApp builtIn(const char16_t* id, const char16_t* name, const char16_t* symbol, const char16_t* accent,
        const char16_t* chart = nullptr)
    {
        return { QString::fromUtf16(id), QString::fromUtf16(name), QString::fromUtf16(symbol),
            QString::fromUtf16(accent), chart ? std::optional(QString::fromUtf16(chart)) : std::nullopt, std::nullopt,
            std::nullopt };
    }

    // The list keeps the display order, which a hash would lose; the hash answers lookups by id.
    struct Catalogue {
        QList<MetricApp> list;
        QHash<QString, MetricApp> byId;
    };

    const Catalogue& catalogue()
    {
        // Built once, on first use; thread-safe as a function-local static.
        static const Catalogue c = [] {
            Catalogue built;
            // Ids must be written in lower case: app() lower-cases what it is asked for, so an
            // entry with a capital letter would be listed but not found. They must also be unique,
            // since a repeated id would replace the earlier entry in byId and still appear twice
            // in the list.
            built.list = {
                builtIn(u"stripe", u"Stripe", u"creditcard.fill", u"635BFF"),
                builtIn(u"dodopayments", u"Dodo Payments", u"bird.fill", u"111111", u"C6FE1E"),
                builtIn(u"lemonsqueezy", u"Lemon Squeezy", u"cart.fill", u"FFC233"),
                builtIn(u"polar", u"Polar", u"asterisk", u"090909", u"FFFFFF"),
                builtIn(u"paddle", u"Paddle", u"banknote.fill", u"FDDD35"),
                builtIn(u"revenuecat", u"RevenueCat", u"cat.fill", u"F2545B"),
                builtIn(u"shopify", u"Shopify", u"bag.fill", u"7AB55C"),
                builtIn(u"posthog", u"PostHog", u"chart.dots.scatter", u"1D1D1D", u"F54E00"),
                builtIn(u"plausible", u"Plausible", u"chart.xyaxis.line", u"5850EC"),
                builtIn(u"mixpanel", u"Mixpanel", u"chart.bar.xaxis", u"7856FF"),
                builtIn(u"amplitude", u"Amplitude", u"waveform.path.ecg", u"1E61F0"),
                builtIn(u"google-analytics", u"Google Analytics", u"chart.bar.fill", u"E8710A"),
                builtIn(u"google-search-console", u"Google Search Console", u"magnifyingglass", u"4285F4"),
                builtIn(u"youtube", u"YouTube", u"play.rectangle.fill", u"FF0000"),
                builtIn(u"github", u"GitHub", u"chevron.left.forwardslash.chevron.right", u"F0F6FC"),
                builtIn(u"linear", u"Linear", u"square.stack.3d.up.fill", u"5E6AD2"),
                builtIn(u"openai", u"OpenAI", u"circle.hexagongrid.fill", u"000000", u"10A37F"),
                builtIn(u"anthropic", u"Claude", u"sparkles", u"D97757"),
                builtIn(u"plausible-selfhost", u"Plausible (self-hosted)", u"chart.xyaxis.line", u"5850EC"),
                builtIn(u"google-ads", u"Google Ads", u"megaphone.fill", u"4285F4"),
                builtIn(u"meta-ads", u"Meta Ads", u"bubble.left.and.bubble.right.fill", u"0866FF"),
                builtIn(u"custom", u"Custom", u"curlybraces", u"D819C2"),
            };
            for (const MetricApp& app : std::as_const(built.list))
                built.byId.insert(app.id, app);
            return built;
        }();
        return c;
    }

    // "my_cool-app" → "My Cool App": words split at "-" and "_", each with a capital first letter.
    QString nameFromKey(const QString& key)
    {
        QStringList words;
        qsizetype start = 0;
        // Runs one step past the end so that the last word is closed like the others; the size
        // test comes first and keeps key[i] from being read there.
        for (qsizetype i = 0; i <= key.size(); ++i) {
            if (i < key.size() && key[i] != u'-' && key[i] != u'_')
                continue;
            const QStringView piece = QStringView(key).mid(start, i - start);
            start = i + 1;
            // Leading, trailing and doubled separators give empty pieces: "a--b" becomes "A B",
            // and "-" alone an empty name.
            if (piece.isEmpty())
                continue;
            // A letter outside the basic plane takes two UTF-16 units; splitting the pair would
            // upper-case half a character and break it.
            const qsizetype firstLength = piece.first().isHighSurrogate() && piece.size() > 1 ? 2 : 1;
            words.append(piece.first(firstLength).toString().toUpper() + piece.mid(firstLength).toString());
        }
        return words.join(u' ');
    }

} // namespace

MetricApp MetricApp::forCustomApp(const QString& id, const QString& name, const std::optional<CustomAppIcon>& icon,
    const std::optional<QString>& iconFile)
{
    // Looked up without extra apps, so this is the built-in "custom" entry.
    const MetricApp base = AppCatalog::app(customID.toString());
    std::optional<MetricApp> reference;
    if (icon) {
        // An icon of another kind leaves reference empty, and the app keeps the "custom" look. A
        // borrowed id is also resolved without extras, so one that is not built in gets the
        // fallback look.
        if (const auto* borrowed = std::get_if<CustomAppIcon::App>(&icon->value))
            reference = AppCatalog::app(borrowed->id);
    }
    const MetricApp& look = reference ? *reference : base;
    // Borrowing from "polar" gives accent 090909 and chart colour FFFFFF. Borrowing from "stripe",
    // which has no chart colour, falls back to that of the "custom" entry, which has none either.
    // Id and name stay the custom app's own.
    return { id, name, look.symbol, look.accentHex,
        reference && reference->chartHex ? reference->chartHex : base.chartHex, icon, iconFile };
}

// Must cover nothing that operator== ignores, or equal apps could get different hashes. Each
// optional adds its has_value flag first, so that absent and present but empty contribute
// differently.
size_t qHash(const MetricApp& app, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, app.id);
    seed = combine(seed, app.name);
    seed = combine(seed, app.symbol);
    seed = combine(seed, app.accentHex);
    seed = combine(seed, app.chartHex.has_value());
    if (app.chartHex)
        seed = combine(seed, *app.chartHex);
    seed = combine(seed, app.customIcon.has_value());
    if (app.customIcon)
        seed = combine(seed, *app.customIcon);
    seed = combine(seed, app.customIconFile.has_value());
    if (app.customIconFile)
        seed = combine(seed, *app.customIconFile);
    return seed;
}

namespace AppCatalog {

    const QList<MetricApp>& all() { return catalogue().list; }

    MetricApp app(const std::optional<QString>& id, const QHash<QString, MetricApp>& extra)
    {
        // An absent and an empty id both become "unknown", which has no built-in entry and so ends
        // as an app named "Unknown", unless extra supplies one.
        const QString key = (id && !id->isEmpty() ? *id : MetricApp::unknownID.toString()).toLower();
        if (const auto found = extra.constFind(key); found != extra.constEnd())
            return *found;
        const auto& byId = catalogue().byId;
        if (const auto found = byId.constFind(key); found != byId.constEnd())
            return *found;
        // An id starting with "local." that is not in extra gets the "custom" entry unchanged, so
        // the returned id is "custom" and not the one asked for.
        if (key.startsWith(u"local."))
            return byId.value(MetricApp::customID.toString());
        // The id returned is the lower-cased key: "My_App" comes back with id "my_app" and name
        // "My App".
        return { key, nameFromKey(key), u"app.dashed"_s, u"8E8E93"_s, std::nullopt, std::nullopt, std::nullopt };
    }

} // namespace AppCatalog

} // namespace bl
