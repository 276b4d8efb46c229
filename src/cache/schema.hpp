#pragma once
// The schema of the store file and the steps that bring any older file up to it. Used by open_db;
// the schema is recognised by its tables and columns alone (no version number is stored).

#include "cache/db.hpp"

#include <string>

namespace kolvex::cache {

struct MigrationError {
    std::string step; // what was being done, for the error text
    StoreError error;
};

// Runs every step at every open, on a new file and an old one alike; a current file comes out
// unchanged. Rows are kept.
Result<void, MigrationError> migrate(Db::Guard const& guard);

} // namespace kolvex::cache
