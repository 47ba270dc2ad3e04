// A history database that History cannot use, found at start-up: a path that is not a regular
// file, a file that is not a database or is damaged, tables that are not those of the file's
// schema version, and a file SQLite may only read. A file History cannot use is kept aside under
// a new name beside it (never deleted), with its journal, so that History starts on a fresh one;
// a file that is only read-only stays where it is.
//
// Every judgement opens its own read-only connection and closes it before returning; none of them
// changes the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "history/history_manager/sql.h"

namespace vireth::history {

// What makes the path unfit to be opened as a database at all: it is a folder, a named pipe, a
// device, a socket or a link that leads nowhere (a link to a regular file is fine). None for a
// regular file and for a path that does not exist.
std::optional<std::string> not_a_database_file(const std::filesystem::path& db_path);

// Whether the tables of the file are not those its `user_version` stands for: a table or a column
// of History's schema at that version is missing. None when they are there, for versions outside
// 1 to 20 (a newer build's schema is its own), and when the file cannot be read.
std::optional<std::string> wrong_tables(const std::filesystem::path& db_path);

// Whether the file is damaged: it is not a database, SQLite's integrity check finds faults, or its
// tables are wrong (wrong_tables). None when it is sound, and when no judgement can be made (the
// file is locked, cannot be read, ...): only a file known to be damaged is ever kept aside.
std::optional<std::string> damage_of(const std::filesystem::path& db_path);

// Whether SQLite opens the existing file for reading only (its mode, or a read-only file system).
bool opens_read_only(const std::filesystem::path& db_path);

// Renames the database to "<name>.damaged-<now>" beside it ("<name>.damaged-<now>-<n>" from n = 2
// when that is taken; nothing is ever replaced), and its "-journal", "-wal" and "-shm" files
// with it, so that a fresh database does not take the old one's journal for its own. Answers the
// new path of the database.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& db_path, std::int64_t now);

}  // namespace vireth::history
