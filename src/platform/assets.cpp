#include "platform/assets.hpp"

#include "common/percent.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace kolvex::platform {

namespace {

EmbeddedAsset const* find_exact(AssetTable table, std::string_view path)
{
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
        [](EmbeddedAsset const& asset, std::string_view key) { return asset.path < key; });
    if (it == table.entries.end() || it->path != path)
        return nullptr;
    return &*it;
}

}

EmbeddedAsset const* find_asset(AssetTable table, std::string_view request_path)
{
    std::string path = percent_decode(request_path, PlusIsSpace::No);
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    for (std::string candidate : { path, path + ".html", path + "/index.html", std::string("index.html") }) {
        if (auto const* asset = find_exact(table, candidate))
            return asset;
    }
    return nullptr;
}

Result<std::string, std::string> read_asset(AssetTable table, EmbeddedAsset const& asset)
{
    std::string out(asset.size, '\0');
    if (asset.size == 0)
        return out;
    std::size_t decoded_size = out.size();
    auto status = BrotliDecoderDecompress(asset.compressed_size, table.blob + asset.offset, &decoded_size,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size)
        return make_error(std::string("embedded asset ") + std::string(asset.path) + " is corrupt");
    return out;
}

}
