#pragma once

#include <cstddef>

namespace Velmar {

// SQLite's file system for Unix takes a path of at most 512 bytes, and it
// copies a journal's path into a buffer of that size unchecked: a store in a
// deep home would not open, or would overflow that buffer. The program's
// file system forwards every call to the default one, but hands it a file
// of a long path by a short name of its folder ("/proc/self/fd/N/NAME"), so
// that every store opens whatever its path's length up to the system's.
// When a file cannot be made (a journal on a disk without a free inode), it
// leaves the system's true reason where SQLite reads it
// (sqlite3_system_errno), in place of that of SQLite's read-only second try.
// A database it makes is made its owner's alone (MakePrivate), and so are
// the journals SQLite makes beside it with its mode. A rollback journal's
// unlink, a commit, is flushed to its folder before it returns, so that a
// commit that returned outlasts a power cut.

// Makes that file system SQLite's default, once per process; later calls do
// nothing. Every SqliteBase open calls it first. Without /proc the default
// stays as it was, and LongestSqlitePathBytes says the smaller limit.
void InstallSqliteFileSystem();

// Returns the longest path, in bytes, of a database file that SQLite opens.
size_t LongestSqlitePathBytes();

}  // namespace Velmar
