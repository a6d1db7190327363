#pragma once

#include <utility>
#include <variant>

namespace bl {

// A value or the reason there is none, in the shape of std::expected, which libstdc++ 12 offers
// only to compilers with full C++20 concepts (not Clang 14).
template <class E> struct Unexpected {
    explicit Unexpected(E e)
        : error(std::move(e))
    {
    }
    E error;
};
template <class E> Unexpected(E) -> Unexpected<E>;

template <class T, class E> class Expected {
public:
    Expected(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    template <class F>
    Expected(Unexpected<F> failure)
        : m_state(std::in_place_index<1>, std::move(failure.error))
    {
    }

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return std::get<0>(m_state); }
    const T& operator*() const { return std::get<0>(m_state); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }
    const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

} // namespace bl
