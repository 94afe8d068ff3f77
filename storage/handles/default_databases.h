// The two default databases: "Default" ("Defaults/Default.qb1") and
// "Default2" ("Defaults/DefJdb.qb1") under the application's directory
// (host/files/app_directory.h; the message table holds the two paths).  They
// are opened at start-up, loaded, and stay open until the program ends;
// the default database supplies the layouts that new layouts copy.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"

struct DatabaseHandle;
struct LayoutEntry;

inline constexpr int kDefaultDatabase = 0;   // "Default"
inline constexpr int kDefaultDatabase2 = 1;  // "Default2"

// The path of a default database under the application's directory.
std::string default_database_path(int which);

// Opens "Default" and then "Default2" with dbfile_open_loaded and keeps
// their handles.  The first error is returned; when "Default" fails,
// "Default2" is not opened.  Opening again while they are open does
// nothing.
Err default_databases_open();
// Closes each open default database and forgets it; returns `pending` or
// the first error.
Err default_databases_close(Err pending);
// The open default database, or null.
DatabaseHandle* default_database(int which);

// The layout that new layouts copy: of "Default2" with flag 0x2000, else
// of "Default": the layout named by the file's layout hint, else its first
// layout that windows may show.  Null when that database is not open or
// has no such layout.
Err default_database_layout(uint32_t flags, LayoutEntry** entry_out);
