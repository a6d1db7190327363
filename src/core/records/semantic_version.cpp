/*
 * Parses version texts and orders them. The three numbers decide first and the prerelease breaks a
 * tie, and equality is defined through the ordering, so the two agree.
 */
#include "core/records/semantic_version.h"
#include "base/text.h"

#include <QList>

#include <limits>
#include <tuple>

namespace bl {

namespace {

    // Code-point order of the canonically composed texts, so that canonically equivalent
    // prereleases are equal and the order is total.
    std::weak_ordering comparePrerelease(const QString& left, const QString& right)
    {
        if (left == right)
            return std::weak_ordering::equivalent;
        // Code points and UTF-16 units order differently: U+1F600 starts with the unit D83D and
        // would come before U+FF01, but as a code point it comes after.
        const QList<uint> a = left.normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> b = right.normalized(QString::NormalizationForm_C).toUcs4();
        const auto order = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
        if (order < 0)
            return std::weak_ordering::less;
        if (order > 0)
            return std::weak_ordering::greater;
        return std::weak_ordering::equivalent;
    }

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(QStringView text)
{
    if (text.startsWith(u'v'))
        text = text.mid(1);

    SemanticVersion version;
    QStringView core = text;
    // Splits at the first dash, so "1.5.0-beta-2" has the prerelease "beta-2". "1.5.0-" gives a
    // present but empty prerelease, which still orders before 1.5.0.
    if (const qsizetype dash = text.indexOf(u'-'); dash >= 0) {
        core = text.left(dash);
        version.prerelease = text.mid(dash + 1).toString();
    }

    const QList<QStringView> pieces = core.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QList<qint64> numbers;
    for (const QStringView piece : pieces) {
        const auto number = parseDecimalInteger(piece, SignRule::plusOnly);
        if (!number)
            return std::nullopt;
        numbers.append(*number);
    }
    version.major = numbers[0];
    version.minor = numbers[1];
    // "1.4" reads as 1.4.0. A fourth number has to parse but is then dropped.
    version.patch = numbers.size() > 2 ? numbers[2] : 0;
    return version;
}

QString SemanticVersion::description() const
{
    QString text = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (prerelease)
        text += u'-' + *prerelease;
    return text;
}

// A defaulted comparison would compare the raw prerelease texts and split canonically equivalent
// ones.
bool SemanticVersion::operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }

std::weak_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const
{
    if (const auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0)
        return order;
    if (!prerelease && !other.prerelease)
        return std::weak_ordering::equivalent;
    if (!prerelease)
        return std::weak_ordering::greater;
    if (!other.prerelease)
        return std::weak_ordering::less;
    return comparePrerelease(*prerelease, *other.prerelease);
}

} // namespace bl
