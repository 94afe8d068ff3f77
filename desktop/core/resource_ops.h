// Small operations on the program's resources (host/files/resources.h) that other
// parts use to load whole resources into memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

// Appends the file inside the named resource (a leading "." of the name is
// skipped) to the anchor's block at offset *length, grows the block, adds the
// file's size to *length and stores a 0 byte after it.  "Resource '%s'
// could not be loaded" when there is none; "flex2" without memory.
Err resource_load_append(const char* name, FlexAnchor* anchor, long* length);
// As resource_load_append into a new block (the anchor must be empty).
Err resource_load(const char* name, FlexAnchor* anchor, long* length);

// The bitmap resource "IDB_S_" + the name in capitals: its bytes and size,
// or null when there is none.
const uint8_t* bitmap_resource(const char* name, size_t* size);
