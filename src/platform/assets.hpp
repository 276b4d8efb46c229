#pragma once
// Serving the embedded pages: the lookup with its fallbacks, and decompression.

#include "common/result.hpp"
#include "platform/asset_table.hpp"

#include <string>
#include <string_view>

namespace kolvex::platform {

// Finds the asset for a request path as the web view sends it ("/assets/x.js", percent-encoded):
// the path percent-decoded ("+" is no blank in a path) without its leading "/" as it is, then with ".html" appended, then followed by
// "/index.html", and finally "index.html" itself. nullptr only when the table has no index.html
// either. Only the in-memory table is consulted, so no path can reach the file system.
EmbeddedAsset const* find_asset(AssetTable, std::string_view request_path);

// The asset's original bytes, or an error text when its stored bytes do not decode to exactly
// the recorded size (a broken build).
Result<std::string, std::string> read_asset(AssetTable, EmbeddedAsset const&);

}
