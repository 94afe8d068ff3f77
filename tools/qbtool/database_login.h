// Opening a database file from qbtool as the program opens it: a file
// with passwords asks for one at the terminal (standard input when that
// is no terminal, without echo when it is), refuses a wrong one
// ("Incorrect password", then the prompt again: with nothing more to
// read, the command is cancelled), and the user's rights then hold for
// everything the command reads and writes: hidden fields print empty,
// and records, fields and the design change only as the rights allow
// (storage/passwords/record_rights.h).
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct DatabaseHandle;
struct FieldDesc;

// Opens `path` as a database (read only unless `writable`; a served name
// only when not `local_only`) and logs in.  On an error nothing stays
// open; a cancelled prompt is status 1.
Err qbtool_open_database(const char* path, bool writable, bool local_only, DatabaseHandle** handle_out);
// For a command that works on the file's blocks (dump, compact): a file
// with passwords asks for one, and the user must have one of the rights
// `wanted`, else the error `refusal`.  A file without passwords, or whose
// catalogue does not load (the damage such a command is for), passes: its
// bytes are no more hidden than the file is.
Err qbtool_rights_needed(const char* path, uint32_t wanted, const char* refusal);
// Whether the logged-in user may see the field's values.
bool qbtool_field_shown(const FieldDesc* field);
