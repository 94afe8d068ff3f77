// The name by which a server station is asked for a file on its share.
//
// A path "//host/share/rest" (either separator) names a file that the
// station `host` serves; the server is asked for it by that path written
// with "/" separators.  The caller's buffer is 64 bytes: a name that does
// not fit is refused with "ErBuffOv" rather than cut, since a cut name
// could open another file on the server.
#pragma once

#include <cstddef>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

inline constexpr size_t kCanonicalNameSize = 64;

// Fills `host_out` (`host_size` bytes) with the station's name and `out`
// (`size` bytes) with the canonical name.  Err::status(1) when `path` is no
// such path (no station, no share or no file).
Err server_canonical_name(const char* path, char* host_out, size_t host_size, char* out, size_t size);

}  // namespace qb::net
