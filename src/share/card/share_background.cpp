/*
 * Holds the fixed catalogue of share card backdrops and the hashes for its types. groups() builds
 * the catalogue on first use, and all() flattens it into a second list once. Both live until the
 * program ends, so references to their entries stay valid. Each entry names its picture, which
 * assetPath() turns into a resource path.
 */
#include "share/card/share_background.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Derives everything from the group id and the display name: "aurora" with "Ember" gives the
    // id "aurora-ember" and the asset "share-bg-aurora-ember". Changing a display name therefore
    // also changes the id and the picture that is looked for.
    ShareBackground::Group group(const QString& id, const QString& label, const QStringList& names)
    {
        ShareBackground::Group out { id, label, {} };
        for (const QString& name : names) {
            const QString backgroundId = id + u'-' + name.toLower();
            out.backgrounds.append(
                { backgroundId, name, id, ShareBackground::Asset { u"share-bg-"_s + backgroundId } });
        }
        return out;
    }

} // namespace

const QList<ShareBackground::Group>& ShareBackground::groups()
{
    static const QList<Group> list {
        group(u"aurora"_s, u"Aurora"_s,
            { u"Aurora"_s, u"Blush"_s, u"Cobalt"_s, u"Dusk"_s, u"Ember"_s, u"Indigo"_s, u"Iris"_s, u"Lilac"_s,
                u"Nebula"_s, u"Sage"_s }),
        group(u"haze"_s, u"Haze"_s,
            { u"Amber"_s, u"Amethyst"_s, u"Citrus"_s, u"Fuchsia"_s, u"Harvest"_s, u"Heather"_s, u"Marigold"_s,
                u"Nightfall"_s, u"Smoke"_s, u"Solstice"_s }),
        group(u"anime"_s, u"Anime"_s,
            { u"Bloom"_s, u"Blossom"_s, u"Cumulus"_s, u"Daybreak"_s, u"Monsoon"_s, u"Skyline"_s, u"Stardust"_s,
                u"Summit"_s }),
    };
    return list;
}

const QList<ShareBackground>& ShareBackground::all()
{
    static const QList<ShareBackground> list = [] {
        QList<ShareBackground> out;
        for (const Group& g : groups())
            out.append(g.backgrounds);
        return out;
    }();
    return list;
}

// Refers to the entry in groups(), not to its copy in all(), so compare by value and not by
// address.
const ShareBackground& ShareBackground::standard() { return groups().front().backgrounds.front(); }

QString ShareBackground::assetPath(const QString& name) { return u":/images/"_s + name + u".png"_s; }

size_t qHash(const ShareBackground::Fill& fill, size_t seed)
{
    // The 1 or 0 mixed in keeps the two kinds of fill apart.
    if (const auto* asset = std::get_if<ShareBackground::Asset>(&fill))
        return qHashMulti(seed, 1, asset->name);
    size_t h = qHashMulti(seed, 0);
    // Each hash seeds the next, so the order of the colours counts, as it does in the comparison.
    for (const QColor& c : std::get<ShareBackground::Gradient>(fill).colours)
        h = qHashMulti(h, c.rgba64().toArgb32());
    return h;
}

size_t qHash(const ShareBackground& background, size_t seed)
{
    return qHashMulti(seed, background.id, background.name, background.category, background.fill);
}

size_t qHash(const ShareBackground::Group& group, size_t seed)
{
    size_t h = qHashMulti(seed, group.id, group.label);
    for (const ShareBackground& b : group.backgrounds)
        h = qHash(b, h);
    return h;
}

} // namespace bl
