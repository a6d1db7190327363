#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace bl::ISO8601 {

// UTC with three fractional digits and "Z": 2025-03-04T05:06:07.089Z.
QString format(const QDateTime& time);

// That form, or the same without fractional seconds (1 to 9 digits are read); the zone is "Z"
// or a numeric offset (+0100, also +01:00). Anything else, a bare date included, gives no date.
std::optional<QDateTime> parse(QStringView text);

} // namespace bl::ISO8601
