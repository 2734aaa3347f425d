#pragma once
// The tables of shuku.db and the steps that bring an older library up to this version. The file's
// user_version is the schema's version; its application_id marks it as this program's library.
#include "library/sqlite_handle.h"

namespace library::schema {

// The version this program writes. A library of a higher version is never opened.
inline constexpr int currentVersion = 2;
// "Tolv": a file with another id is some other program's database.
inline constexpr qint64 applicationId = 0x546F6C76;

// Makes the tables in an empty database, in one transaction, and sets both numbers.
void create(sql::Connection &db);

// Brings a library of version from (1 <= from < currentVersion) to currentVersion, one step per
// version, all in one transaction: a crash leaves the file at the old version.
void migrate(sql::Connection &db, int from);

} // namespace library::schema
