// Stand-in for the networking subsystem's look-up of served files until that
// subsystem exists: every file is local.
#pragma once

#include <cstddef>

#include "host/error.h"

// The link to a server station (defined by the networking subsystem).
struct ServerLink;

// Tells whether `name` lies on a share that another station serves.  When
// it does, `*server_out` is that station's link and `canonical_out` (of
// `size` bytes, 64 in callers) the name to ask the server for; otherwise
// `*server_out` is null and `canonical_out` empty.  An error only when the
// look-up itself fails.
Err server_for_name(const char* name, char* canonical_out, size_t size, ServerLink** server_out);
