#pragma once
// A store of its own for one benchmark: a real database file in a fresh temporary folder (the
// journal and its syncs are part of what is measured), removed with the object. A store that cannot
// be set up ends the run: no figure is better than one measured on something else.

#include "cache/db.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace kolvex::bench {

class BenchStore {
public:
    // `prefix` names the temporary folder, so that one left by a killed run says whose it is.
    explicit BenchStore(std::string_view prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_dir = pattern;
        auto opened = cache::open_db(m_dir / "velmora.db");
        if (!opened)
            std::abort();
        db = opened.value();
    }
    ~BenchStore()
    {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    BenchStore(BenchStore const&) = delete;
    BenchStore& operator=(BenchStore const&) = delete;

    std::shared_ptr<cache::Db> db;

private:
    std::filesystem::path m_dir;
};

} // namespace kolvex::bench
