#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QIcon;
class QPainter;

namespace bl {

// Symbol names in the system-symbol style ("bell.fill", "creditcard.fill"…) drawn with glyphs of the
// Material Icons font, from one table. A name missing from the table draws nothing and is logged once.
// Write symbol names in code as u"bell.fill"_sym (or pass them straight to these functions) so the
// table check in the tests finds them.
namespace Symbols {

    std::optional<char16_t> codepoint(QStringView name);
    bool contains(QStringView name);
    QStringList names();

    // False when the icon font can be found neither through fontconfig nor at its Debian path.
    bool fontAvailable();
    // The icon font for a symbol that stands beside text of `pointSize`.
    QFont font(double pointSize);
    // The square a symbol of that size takes.
    double boxSize(double pointSize);

    // Draws the symbol centred in `rect`, tinted.
    void draw(QPainter& painter, const QRectF& rect, QStringView name, const QColor& tint, double pointSize);
    // The symbol as an icon for buttons and menus, at scale 1 and 2.
    QIcon icon(QStringView name, const QColor& tint, int size);

} // namespace Symbols

inline QString operator""_sym(const char16_t* name, size_t length)
{
    return QString(reinterpret_cast<const QChar*>(name), qsizetype(length));
}

} // namespace bl
