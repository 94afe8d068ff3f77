// Stand-in for the indirect data cache until it is built: each open loads the named file anew, nothing is shared, and graphic library names are not understood.
//
// Indirect data (type 0x42F86) holds a file name instead of the bytes;
// these open the named file to give its type and bytes.
#pragma once

#include <cstdint>

#include "host/error.h"
#include "host/flex.h"
#include "host/pseudo_types.h"

struct KeyText;

// Loads the file `name` and gives its type, the address of the anchor that
// holds its bytes, their length and the entry, which the caller releases.
// Each output but `entry_out` may be null.
Err keytext_open(const char* name, int32_t* type_out, FlexAnchor** anchor_out, long* length_out,
                 KeyText** entry_out);
// Drops the entry; returns `error`.
Err keytext_release(KeyText* entry, Err error);

// The real type and length of `*length_inout` bytes at `offset` in the
// anchored block: for indirect data the named file's; any other type is
// given back unchanged.
Err keytext_lookup_fmt(int32_t type, const FlexAnchor* anchor, long offset, long* length_inout,
                       int32_t* type_out);
