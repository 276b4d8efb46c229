#pragma once
// A store of its own for one benchmark: a real database file in a fresh temporary folder (the
// journal and its syncs are part of what is measured), removed with the object. A store that cannot
// be set up ends the run: no figure is better than one measured on something else.

#include "cache/db.hpp"
#include "support/ok.hpp"
#include "support/temp_env.hpp"

#include <memory>
#include <string_view>

namespace kolvex::bench {

class BenchStore {
public:
    // `prefix` names the temporary folder, so that one left by a killed run says whose it is.
    explicit BenchStore(std::string_view prefix)
        : m_dir(prefix)
        , db(testing::ok(cache::open_db(m_dir.path() / "velmora.db")))
    {
    }
    ~BenchStore() { db.reset(); }
    BenchStore(BenchStore const&) = delete;
    BenchStore& operator=(BenchStore const&) = delete;

private:
    testing::TempDir m_dir;

public:
    std::shared_ptr<cache::Db> db;
};

} // namespace kolvex::bench
