#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace bl {

enum class SignRule { plusOnly, plusOrMinus };

// A whole decimal number of ASCII digits with an optional leading sign and nothing else;
// nothing when it does not fit 64 bits.
std::optional<qint64> parseDecimalInteger(QStringView text, SignRule signs = SignRule::plusOrMinus);

// The bytes as UTF-8 text; none when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// The text without the spaces and tabs at either end; other white space (a line break, a
// no-break space) stays.
QString trimmedBlanks(const QString& text);

} // namespace bl
