// Where the pages' downloads are saved: the base name of the page's suggestion, and a free name in
// the folder, so that a second export of the same name never replaces or loses the first.

#include "platform/downloads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace kolvex::platform {
namespace {

namespace fs = std::filesystem;

TEST(Downloads, BaseNameKeepsOnlyTheLastComponentWithoutControlCharacters)
{
    struct Case {
        char const* suggested;
        char const* base;
    };
    for (auto [suggested, base] : std::initializer_list<Case> {
             { "worklogs_02_2025.xlsx", "worklogs_02_2025.xlsx" },
             { "../../.bashrc", ".bashrc" },
             { "/etc/passwd", "passwd" },
             { "..\\..\\evil.xlsx", "evil.xlsx" },
             { "dir/", "download" },
             { "..", "download" },
             { ".", "download" },
             { "", "download" },
             { "  spaced name.xlsx  ", "spaced name.xlsx" },
             { "a\nb\x01"
               "c\x7f.xlsx",
                 "abc.xlsx" },
             { "Přehled_02_2025.xlsx", "Přehled_02_2025.xlsx" },
         })
        EXPECT_EQ(download_base_name(suggested), base) << suggested;
}

TEST(Downloads, NumberedNamesGoBeforeTheExtension)
{
    EXPECT_EQ(numbered_name("worklogs_02_2025.xlsx", 0), "worklogs_02_2025.xlsx");
    EXPECT_EQ(numbered_name("worklogs_02_2025.xlsx", 1), "worklogs_02_2025 (1).xlsx");
    EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_name("README", 3), "README (3)");
    EXPECT_EQ(numbered_name(".hidden", 1), ".hidden (1)");
}

class DownloadFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kolvex-downloads-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(DownloadFolder, ReservesTheFirstFreeNameAndNeverTouchesAnExistingFile)
{
    {
        std::ofstream(dir / "w.xlsx") << "first export";
    }
    std::ofstream(dir / "w (2).xlsx") << "third export";
    auto second = reserve_download_path(dir, "w.xlsx");
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second.value(), dir / "w (1).xlsx");
    EXPECT_TRUE(fs::exists(second.value()));
    auto fourth = reserve_download_path(dir, "w.xlsx");
    ASSERT_TRUE(fourth.has_value());
    EXPECT_EQ(fourth.value(), dir / "w (3).xlsx");
    std::ifstream first(dir / "w.xlsx");
    std::string text((std::istreambuf_iterator<char>(first)), {});
    EXPECT_EQ(text, "first export");
}

TEST_F(DownloadFolder, ConcurrentReservationsGetDistinctNames)
{
    std::vector<fs::path> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = reserve_download_path(dir, "same.xlsx").value(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<fs::path>(got.begin(), got.end()).size(), got.size());
}

TEST_F(DownloadFolder, AFolderThatCannotBeWrittenIsAnError)
{
    auto missing = reserve_download_path(dir / "missing", "w.xlsx");
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().find("w.xlsx"), std::string::npos);
}

}
}
