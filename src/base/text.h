#pragma once

#include <QStringView>

#include <optional>

namespace bl {

enum class SignRule { plusOnly, plusOrMinus };

// A whole decimal number of ASCII digits with an optional leading sign and nothing else;
// nothing when it does not fit 64 bits.
std::optional<qint64> parseDecimalInteger(QStringView text, SignRule signs = SignRule::plusOrMinus);

} // namespace bl
