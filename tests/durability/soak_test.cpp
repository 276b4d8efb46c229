// The soak with the seeds that stay in the suite: 50 stops and edits under random faults and
// kill -9 restarts end with Jira as the user wrote it. A seed that ever failed stays in the list;
// bench/durability runs the same soak over many seeds.

#include "soak.hpp"

namespace kolvex::testing {
namespace {

class SoakTest : public ::testing::TestWithParam<unsigned> { };

TEST_P(SoakTest, FiftyStopsAndEditsUnderRandomFaultsAndKillsEndWithJiraAsTheUserWroteIt)
{
    std::printf("seed %u\n", GetParam());
    Soak(GetParam()).run();
}

// Seeds that ever failed stay here.
INSTANTIATE_TEST_SUITE_P(Seeds, SoakTest, ::testing::Values(20261217u, 7u));

} // namespace
} // namespace kolvex::testing
