#pragma once
// A file compiled into the program (see kolvex_embed_files in cmake/kolvex.cmake).

#include <cstdint>
#include <span>
#include <string_view>

namespace kolvex {

struct EmbeddedFile {
    std::string_view name; // the file name without its extension
    std::span<std::uint8_t const> bytes;
};

} // namespace kolvex
