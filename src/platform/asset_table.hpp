#pragma once
// The shape of an embedded asset table. The build generates one table per page set (the built
// interface, or the fixture pages of the tests) with kolvex-embed-assets: every file compressed
// with Brotli and stored back to back in one read-only blob.

#include <cstddef>
#include <span>
#include <string_view>

namespace kolvex::platform {

struct EmbeddedAsset {
    std::string_view path; // relative, without a leading "/": "index.html", "assets/main-abc.js"
    std::string_view mime; // the Content-Type to serve it with
    std::size_t offset; // where its compressed bytes start in the blob
    std::size_t compressed_size;
    std::size_t size; // after decompression
};

// Entries are sorted by path (byte order), so lookups can bisect.
struct AssetTable {
    std::span<EmbeddedAsset const> entries;
    unsigned char const* blob = nullptr;
};

// The tables the build can link in; each lives in its own generated library.
AssetTable ui_assets();
AssetTable fixture_assets();

}
