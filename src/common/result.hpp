#pragma once
// Errors are values across modules: every fallible store, Jira or command operation returns a
// Result. g++ 12 has no std::expected, so this is a small one of our own.
//
// A Result is default-constructible (asio's co_spawn needs that of the values it carries); a
// default-made Result holds a default error and is meant only to be overwritten.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace kolvex {

template<typename E>
struct Err {
    E error;
};

template<typename E>
Err<std::decay_t<E>> make_error(E&& error)
{
    return Err<std::decay_t<E>> { std::forward<E>(error) };
}

template<typename T, typename E>
class [[nodiscard]] Result {
public:
    Result()
        : m_value(std::in_place_index<1>, E {})
    {
    }
    Result(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {
    }
    template<typename U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> && !std::is_same_v<std::decay_t<U>, T>)
        Result(U&& value)
        : m_value(std::in_place_index<0>, T(std::forward<U>(value)))
    {
    }
    template<typename F>
    requires std::is_constructible_v<E, F&&>
    Result(Err<F> error)
        : m_value(std::in_place_index<1>, E(std::move(error.error)))
    {
    }

    bool has_value() const { return m_value.index() == 0; }
    bool is_error() const { return m_value.index() == 1; }
    explicit operator bool() const { return has_value(); }

    T& value() &
    {
        assert(has_value());
        return std::get<0>(m_value);
    }
    T const& value() const&
    {
        assert(has_value());
        return std::get<0>(m_value);
    }
    T&& value() &&
    {
        assert(has_value());
        return std::get<0>(std::move(m_value));
    }
    T release_value() { return std::move(value()); }

    E& error() &
    {
        assert(is_error());
        return std::get<1>(m_value);
    }
    E const& error() const&
    {
        assert(is_error());
        return std::get<1>(m_value);
    }
    E&& error() &&
    {
        assert(is_error());
        return std::get<1>(std::move(m_value));
    }
    E release_error() { return std::move(error()); }

    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    template<typename U>
    T value_or(U&& fallback) const&
    {
        return has_value() ? value() : T(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> m_value;
};

// Result<void, E>: success carries nothing.
template<typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template<typename F>
    requires std::is_constructible_v<E, F&&>
    Result(Err<F> error)
        : m_error(E(std::move(error.error)))
        , m_failed(true)
    {
    }

    bool has_value() const { return !m_failed; }
    bool is_error() const { return m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    void release_value() const { }

    E& error() &
    {
        assert(is_error());
        return m_error;
    }
    E const& error() const&
    {
        assert(is_error());
        return m_error;
    }
    E&& error() && { return std::move(m_error); }
    E release_error() { return std::move(m_error); }

private:
    E m_error {};
    bool m_failed { false };
};

} // namespace kolvex

// TRY(expr): evaluates a Result; on error returns the error from the enclosing function
// (converted to its error type), otherwise gives the value. Coroutines unwrap by hand.
#define TRY(expression)                                                                 \
    __extension__({                                                                     \
        auto&& _kolvex_try_result = (expression);                                       \
        if (_kolvex_try_result.is_error())                                              \
            return ::kolvex::make_error(std::move(_kolvex_try_result).release_error()); \
        std::move(_kolvex_try_result).release_value();                                  \
    })
