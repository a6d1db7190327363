#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace bl {

// A table of an enumeration's cases and their raw values, in declaration order.
template <class E, std::size_t N> using RawValueTable = std::array<std::pair<E, const char16_t*>, N>;

template <class E, std::size_t N> QString rawValueIn(const RawValueTable<E, N>& table, E e)
{
    for (const auto& [c, raw] : table)
        if (c == e)
            return QString::fromUtf16(raw);
    return {};
}

// Exact comparison, letter case included; nothing for a string outside the table.
template <class E, std::size_t N> std::optional<E> caseIn(const RawValueTable<E, N>& table, QStringView raw)
{
    for (const auto& [c, r] : table)
        if (raw == QStringView(r))
            return c;
    return std::nullopt;
}

} // namespace bl
