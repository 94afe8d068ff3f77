// Loading a whole host file into an anchored block, with its RISC OS type.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

// Loads the file at the host path `path` into `*anchor` (which must be
// empty) and gives its file type and length.  A directory gives no data:
// type &2000 for an application directory (a leaf that begins with "!"),
// &1000 for any other.  Nothing there: the file layer's "not found" error.
// A file of 2 GB or more is "ErBuffOv".
Err file_load_whole(const char* path, int* type_out, FlexAnchor* anchor, uint32_t* length_out);

// The file type of an application directory.
inline constexpr int kTypeApplication = 0x2000;
