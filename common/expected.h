#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace brenvik {

// The error that stands in a result's place: `return Unexpected(error);`.
template <typename E>
struct Unexpected {
    explicit Unexpected(E e) : error(std::move(e)) {}
    E error;
};

// A value or the error that explains its absence, for the layers under the
// facades: the facades still give their empty values, while a caller that
// wants to say why it got nothing reads Error().
template <typename T, typename E>
class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Expected(Unexpected<E> failure)                                          // NOLINT
        : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool HasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    // Each requires the matching HasValue().
    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    const E& Error() const { return std::get<1>(state_); }

    // The value, or `fallback` in place of the error.
    T ValueOr(T fallback) && {
        return HasValue() ? std::get<0>(std::move(state_)) : std::move(fallback);
    }

private:
    std::variant<T, E> state_;
};

template <typename E>
class Expected<void, E> {
public:
    Expected() = default;
    Expected(Unexpected<E> failure) : error_(std::move(failure.error)) {}  // NOLINT

    bool HasValue() const { return !error_; }
    explicit operator bool() const { return HasValue(); }
    const E& Error() const { return *error_; }

private:
    std::optional<E> error_;
};

}  // namespace brenvik
