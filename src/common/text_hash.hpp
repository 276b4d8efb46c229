#pragma once
// A hash of texts for unordered containers keyed by std::string that are searched with any text
// (a std::string_view, a literal) without making a std::string of it first:
//   std::unordered_set<std::string, TextHash, std::equal_to<>>.

#include <cstddef>
#include <functional>
#include <string_view>

namespace kolvex {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

} // namespace kolvex
