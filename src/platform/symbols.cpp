/*
 * Turns symbol names into single characters of an icon font and paints them as text. A constant
 * table is loaded into a hash on first use, and the name queries and draw() go through that hash.
 * draw() also needs the font, which is looked up once per process, and icon() runs draw() on two
 * transparent images to build its pixmaps. The hash, the font check and the set of names already
 * logged are function-local statics that live until the program ends.
 */
#include "platform/symbols.h"

#include "platform/ui_log.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>

#include <mutex>

using namespace Qt::StringLiterals;

namespace bl::Symbols {

namespace {

    // font() asks for the font by this name, so the file loaded as a fallback must provide the
    // same family.
    const QString family = u"Material Icons"_s;
    const QString fontFile = u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s;

    // A Material glyph fills about 20 of its 24 units; this makes it as tall as a system symbol of the
    // same point size.
    constexpr double glyphScale = 1.2;

    // The name must be a null-terminated literal, since lookup() converts it without a length. One
    // char16_t holds the codepoint, so a glyph above 0xffff does not fit in the table.
    struct Entry {
        const char16_t* name;
        char16_t codepoint;
    };

    // Symbol name → Material Icons codepoint (the Material name in the comment).
    constexpr Entry table[] = {
        { u"app.dashed", 0xe3c2 }, // crop_free
        { u"arrow.clockwise", 0xe5d5 }, // refresh
        { u"arrow.counterclockwise", 0xe166 }, // undo
        { u"arrow.down", 0xe5db }, // arrow_downward
        { u"arrow.down.circle.fill", 0xf181 }, // arrow_circle_down
        { u"arrow.down.to.line", 0xf090 }, // download
        { u"arrow.right", 0xe5c8 }, // arrow_forward
        { u"arrow.left", 0xe5c4 }, // arrow_back
        { u"arrow.triangle.2.circlepath", 0xe627 }, // sync
        { u"arrow.up", 0xe5d8 }, // arrow_upward
        { u"arrow.up.forward", 0xf1e1 }, // north_east
        { u"arrow.up.forward.square", 0xe89e }, // open_in_new
        { u"arrow.up.left.and.arrow.down.right", 0xf1ce }, // open_in_full
        { u"asterisk", 0xe1eb }, // emergency
        { u"bag.fill", 0xf1cc }, // shopping_bag
        { u"banknote.fill", 0xef63 }, // payments
        { u"bell", 0xe7f5 }, // notifications_none
        { u"bell.fill", 0xe7f4 }, // notifications
        { u"bell.slash", 0xe7f6 }, // notifications_off
        { u"bird.fill", 0xe00b }, // flutter_dash
        { u"bolt.fill", 0xea0b }, // bolt
        { u"bubble.left.and.bubble.right.fill", 0xe0bf }, // forum
        { u"cart.fill", 0xe8cc }, // shopping_cart
        { u"cat.fill", 0xe91d }, // pets
        { u"chart.bar", 0xe26b }, // bar_chart
        { u"chart.bar.fill", 0xe26b }, // bar_chart
        { u"chart.bar.xaxis", 0xef3e }, // analytics
        { u"chart.dots.scatter", 0xe268 }, // scatter_plot
        { u"chart.line.uptrend.xyaxis", 0xe8e5 }, // trending_up
        { u"chart.pie.fill", 0xe6c4 }, // pie_chart
        { u"chart.xyaxis.line", 0xe6e1 }, // show_chart
        { u"checkmark", 0xe5ca }, // check
        { u"checkmark.circle.fill", 0xe86c }, // check_circle
        { u"chevron.down", 0xe5cf }, // expand_more
        { u"chevron.left", 0xe5cb }, // chevron_left
        { u"chevron.left.forwardslash.chevron.right", 0xe86f }, // code
        { u"chevron.right", 0xe5cc }, // chevron_right
        { u"chevron.up", 0xe5ce }, // expand_less
        { u"circle", 0xe836 }, // radio_button_unchecked
        { u"circle.dotted", 0xef64 }, // pending
        { u"circle.hexagongrid.fill", 0xe9f4 }, // hub
        { u"clock", 0xe8b5 }, // schedule
        { u"creditcard.fill", 0xe870 }, // credit_card
        { u"curlybraces", 0xead3 }, // data_object
        { u"doc.on.doc", 0xe14d }, // content_copy
        { u"ellipsis", 0xe5d3 }, // more_horiz
        { u"ellipsis.circle", 0xe5d3 }, // more_horiz
        { u"envelope.badge", 0xf18a }, // mark_email_unread
        { u"envelope.open", 0xe151 }, // drafts
        { u"exclamationmark.circle", 0xe001 }, // error_outline
        { u"exclamationmark.triangle", 0xf083 }, // warning_amber
        { u"exclamationmark.triangle.fill", 0xe002 }, // warning
        { u"eye", 0xe8f4 }, // visibility
        { u"eye.slash", 0xe8f5 }, // visibility_off
        { u"folder", 0xe2c7 }, // folder
        { u"gauge.with.needle", 0xe9e4 }, // speed
        { u"gearshape", 0xe8b8 }, // settings
        { u"globe", 0xe894 }, // language
        { u"hammer.fill", 0xea3c }, // construction
        { u"info.circle", 0xe88f }, // info_outline
        { u"key", 0xe73c }, // key
        { u"link", 0xe157 }, // link
        { u"list.bullet", 0xe896 }, // list
        { u"lock", 0xe897 }, // lock
        { u"magnifyingglass", 0xe8b6 }, // search
        { u"megaphone.fill", 0xef49 }, // campaign
        { u"minus", 0xe15b }, // remove
        { u"minus.circle.fill", 0xe15c }, // remove_circle
        { u"number", 0xe9ef }, // tag
        { u"pencil", 0xe3c9 }, // edit
        { u"person.crop.circle", 0xe853 }, // account_circle
        { u"photo", 0xe3f4 }, // image
        { u"pin", 0xf10d }, // push_pin
        { u"pin.fill", 0xf10d }, // push_pin
        { u"play.rectangle.fill", 0xf06a }, // smart_display
        { u"plus", 0xe145 }, // add
        { u"plus.circle.fill", 0xe147 }, // add_circle
        { u"power", 0xe8ac }, // power_settings_new
        { u"questionmark.circle", 0xe8fd }, // help_outline
        { u"rectangle.split.3x1.fill", 0xe8f3 }, // view_week
        { u"slider.horizontal.3", 0xe429 }, // tune
        { u"sparkles", 0xe65f }, // auto_awesome
        { u"square.and.arrow.down", 0xe2c4 }, // file_download
        { u"square.and.arrow.up", 0xe6b8 }, // ios_share
        { u"square.grid.2x2", 0xe9b0 }, // grid_view
        { u"square.on.square.dashed", 0xe3e0 }, // filter_none
        { u"square.stack.3d.up.fill", 0xe53b }, // layers
        { u"star.fill", 0xe838 }, // star
        { u"trash", 0xe872 }, // delete
        { u"tray", 0xe156 }, // inbox
        { u"waveform.path.ecg", 0xeaa2 }, // monitor_heart
        { u"wifi.exclamationmark", 0xe648 }, // wifi_off
        { u"xmark", 0xe5cd }, // close
        { u"xmark.circle.fill", 0xe5c9 }, // cancel
    };

    // Built on the first call and never changed afterwards, so later reads need no lock and the
    // returned reference stays valid.
    const QHash<QString, char16_t>& lookup()
    {
        static const QHash<QString, char16_t> map = [] {
            QHash<QString, char16_t> m;
            // Two names may share a glyph, as "pin" and "pin.fill" do, but a name listed twice
            // would keep only its later codepoint.
            for (const auto& e : table)
                m.insert(QString::fromUtf16(e.name), e.codepoint);
            return m;
        }();
        return map;
    }

    // The set is shared by all callers and changes as they draw, hence the mutex. It stores its
    // own copy of the name, because the view may point at text that is gone by the next call.
    void logUnknownOnce(QStringView name)
    {
        static std::mutex mutex;
        static QSet<QString> logged;
        const std::lock_guard lock(mutex);
        if (!logged.contains(name.toString())) {
            logged.insert(name.toString());
            qCWarning(uiLog) << "unknown symbol" << name;
        }
    }

} // namespace

// An unknown name gives an empty result and no log line; logging is left to draw(). The hash is
// keyed by QString, so the view is copied for the search.
std::optional<char16_t> codepoint(QStringView name)
{
    const auto& map = lookup();
    const auto it = map.constFind(name.toString());
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

bool contains(QStringView name) { return codepoint(name).has_value(); }

// In the hash's order, which is arbitrary, not the table's.
QStringList names() { return lookup().keys(); }

// The answer, even a negative one, is kept for the life of the process: a font installed later is
// noticed only after a restart, and the warning appears at most once. The first call needs the GUI
// application object, as the font database depends on it.
bool fontAvailable()
{
    static const bool available = [] {
        if (QFontDatabase::families().contains(family))
            return true;
        // Without fontconfig knowing the package's font, load the file itself.
        if (QFile::exists(fontFile) && QFontDatabase::addApplicationFont(fontFile) >= 0)
            return true;
        // Reached both when the file does not exist and when Qt cannot load it, for which
        // addApplicationFont() returns -1.
        qCWarning(uiLog) << "the Material Icons font is missing: symbols are not drawn";
        return false;
    }();
    return available;
}

double boxSize(double pointSize) { return pointSize * glyphScale; }

// The scaled size is set in whole pixels: 13 becomes 15.6 and then 16. Qt accepts only pixel sizes
// above zero, so a tiny value that rounds to 0 is raised to 1.
QFont font(double pointSize)
{
    QFont f(family);
    f.setPixelSize(std::max(1, qRound(boxSize(pointSize))));
    // Without this Qt could fill in a glyph the icon font lacks from some other font, showing an
    // unrelated character.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void draw(QPainter& painter, const QRectF& rect, QStringView name, const QColor& tint, double pointSize)
{
    // The name is checked before the font, so a misspelt name is logged even on a machine without
    // the font.
    const auto cp = codepoint(name);
    if (!cp) {
        logUnknownOnce(name);
        return;
    }
    // font() would raise a size of zero to one pixel and leave a speck, so such sizes stop here.
    if (!fontAvailable() || pointSize <= 0)
        return;
    // The caller's font and pen come back with restore(); the early returns above happen before
    // anything is changed.
    painter.save();
    painter.setFont(font(pointSize));
    painter.setPen(tint);
    painter.drawText(rect, Qt::AlignCenter, QString(QChar(*cp)));
    painter.restore();
}

// `size` is in logical pixels and must be above zero. An unknown name or a missing font still
// gives an icon, with fully transparent pixmaps.
QIcon icon(QStringView name, const QColor& tint, int size)
{
    QIcon result;
    for (const int scale : { 1, 2 }) {
        QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter starts, so that it works in logical units: at size 24 the second
        // image has 48 pixels a side, yet the rectangle stays 24 by 24.
        image.setDevicePixelRatio(scale);
        // A new QImage holds uninitialised memory.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Dividing by glyphScale cancels the factor in boxSize(): size 24 passes 20, which becomes
        // a 24 pixel font.
        draw(painter, QRectF(0, 0, size, size), name, tint, size / glyphScale);
        // Painting has to end before the image is converted.
        painter.end();
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

} // namespace bl::Symbols
