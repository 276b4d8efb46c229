// The soak over many seeds: KOLVEX_SOAK_SEEDS seeds (20 unless set) from KOLVEX_SOAK_FIRST_SEED
// (1 unless set), one after another. Each prints its kills, faults and requests; a seed that fails
// belongs in tests/durability/soak_test.cpp's list.

#include "soak.hpp"

#include <cstdlib>

namespace kolvex::testing {
namespace {

unsigned env_or(char const* name, unsigned fallback)
{
    char const* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
}

std::vector<unsigned> seeds()
{
    std::vector<unsigned> list;
    auto first = env_or("KOLVEX_SOAK_FIRST_SEED", 1);
    auto count = env_or("KOLVEX_SOAK_SEEDS", 20);
    for (unsigned i = 0; i < count; ++i)
        list.push_back(first + i);
    return list;
}

class SoakBench : public ::testing::TestWithParam<unsigned> { };

TEST_P(SoakBench, EndsWithJiraAsTheUserWroteIt)
{
    std::printf("seed %u\n", GetParam());
    Soak(GetParam()).run();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoakBench, ::testing::ValuesIn(seeds()));

} // namespace
} // namespace kolvex::testing
