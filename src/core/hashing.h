#pragma once

#include <QHashFunctions>

#include <optional>

namespace bl {

// Hash of an optional that tells absent apart from a present default value.
template <class T> size_t hashOptional(const std::optional<T>& value, size_t seed = 0)
{
    using ::qHash;
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

} // namespace bl
