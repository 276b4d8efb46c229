#pragma once
// The wire form between the pages, the native side and the loopback server. Key order is part of
// several records' contracts, so the ordered flavour is used everywhere; output is compact.
#include <nlohmann/json.hpp>

namespace kolvex {
using Json = nlohmann::ordered_json;
}
