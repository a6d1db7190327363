#pragma once

#include <QHashFunctions>

#include <optional>
#include <type_traits>

namespace bl {

// Hash of an optional that tells absent apart from a present default value.
template <class T> size_t hashOptional(const std::optional<T>& value, size_t seed = 0)
{
    using ::qHash;
    if constexpr (std::is_enum_v<T>)
        return value ? qHashMulti(seed, true, qToUnderlying(*value)) : qHash(false, seed);
    else
        return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

} // namespace bl
