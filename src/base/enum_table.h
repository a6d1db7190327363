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

// For tables with more columns than a raw value: the row whose key member equals value, or the
// fallback row when none does.
template <class Row, std::size_t N, class K>
const Row& rowWhere(const std::array<Row, N>& rows, K Row::*key, K value, const Row& fallback)
{
    for (const Row& row : rows)
        if (row.*key == value)
            return row;
    return fallback;
}

// The case of the row whose raw member is exactly raw; nothing when no row has it.
template <class Row, std::size_t N, class E>
std::optional<E> caseWhere(
    const std::array<Row, N>& rows, const char16_t* Row::*rawMember, E Row::*caseMember, QStringView raw)
{
    for (const Row& row : rows)
        if (raw == QStringView(row.*rawMember))
            return row.*caseMember;
    return std::nullopt;
}

} // namespace bl
