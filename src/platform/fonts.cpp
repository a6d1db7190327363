/*
 * Builds the application's fonts and sees to it that their faces are loaded first. The named
 * functions pick a family and go through make(), which calls ensureLoaded() before it sets size,
 * weight and antialiasing. A QGuiApplication must exist before the first call, because the font
 * database needs one.
 */
#include "platform/fonts.h"

#include "platform/ui_log.h"

#include <QDir>
#include <QFontDatabase>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::Fonts {

namespace {

    struct Face {
        QString family;
        QString folder; // where the Debian package puts its files
    };

    const QStringList& ensureLoaded()
    {
        // Initialised on the first call and kept for the life of the process: later calls return
        // the same list without searching or logging again.
        static const QStringList missing = [] {
            const QList<Face> faces = {
                { QString::fromUtf16(systemFamily), u"/usr/share/fonts/opentype/inter"_s },
                { QString::fromUtf16(monospacedFamily), u"/usr/share/fonts/truetype/jetbrains-mono"_s },
                { QString::fromUtf16(emojiFamily), u"/usr/share/fonts/truetype/noto"_s },
            };
            QStringList result;
            for (const auto& face : faces) {
                if (QFontDatabase::families().contains(face.family))
                    continue;
                // fontconfig does not know the face (a bare container, say): load the package's files.
                const QDir dir(face.folder);
                for (const auto& file : dir.entryList({ u"*.ttf"_s, u"*.otf"_s }, QDir::Files))
                    QFontDatabase::addApplicationFont(dir.filePath(file));
                // Asked again by family name, because loading files proves nothing: the folder may
                // be absent, which gives an empty list, or its files may hold other families.
                if (!QFontDatabase::families().contains(face.family)) {
                    qCWarning(uiLog) << "font missing, falling back:" << face.family;
                    result << face.family;
                }
            }
            return result;
        }();
        return missing;
    }

} // namespace

QFont::Weight qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // point out a weight that was added but not mapped.
    return QFont::Normal;
}

QFont make(const QString& family, double pixelSize, FontWeight weight)
{
    ensureLoaded();
    QFont font(family);
    // QFont refuses a pixel size of zero or less, so the rounded size is held at 1 or more: 0.4
    // rounds to 0 and becomes 1, while 12.5 becomes 13.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(qtWeight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont system(double pixelSize, FontWeight weight) { return make(QString::fromUtf16(systemFamily), pixelSize, weight); }

QFont monospaced(double pixelSize, FontWeight weight)
{
    QFont font = make(QString::fromUtf16(monospacedFamily), pixelSize, weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont literal(double pixelSize, FontWeight weight)
{
    QFont font = monospaced(pixelSize, weight);
    // This replaces the strategy make() set instead of adding to it, so PreferAntialias has to be
    // named again.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping));
    return font;
}

QFont emoji(double pixelSize) { return make(QString::fromUtf16(emojiFamily), pixelSize, FontWeight::regular); }

QStringList missingFamilies() { return ensureLoaded(); }

} // namespace bl::Fonts
