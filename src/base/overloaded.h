#pragma once

namespace bl {

// Visits a std::variant with one lambda per case: std::visit(overloaded { [](const A&) {…}, … }, v).
template <class... Fs> struct overloaded : Fs... {
    using Fs::operator()...;
};
// Clang 14 does not deduce an aggregate's template arguments by itself.
template <class... Fs> overloaded(Fs...) -> overloaded<Fs...>;

} // namespace bl
