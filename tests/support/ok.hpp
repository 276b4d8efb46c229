#pragma once
// The value of a call that a test or benchmark sets up with and expects to work. A failure throws
// with the callee's own message: GoogleTest reports it as the test's failure, and a benchmark ends
// rather than measure something else.

#include "common/result.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace kolvex::testing {

template<typename T, typename E>
T ok(Result<T, E> result)
{
    if (result.is_error())
        throw std::runtime_error(std::string(result.error().message));
    if constexpr (!std::is_void_v<T>)
        return std::move(result).release_value();
}

} // namespace kolvex::testing
