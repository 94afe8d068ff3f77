// A layout's window chain, built by the layers above through the
// catalogue's services (catalogue/database/catalogue_services.h), and the default
// layout that a new layout of a database copies.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "host/base/error.h"

// Builds the entry's chain when it has none (from its source entry, or
// itself, with the fields of its table), takes the source's page block and
// sets the chain's mode bits 256 of mask 384.  With `grid_out`, the grid
// record (page words 17 to 26) is copied there either way.
Err cat_layout_open_chain(LayoutEntry* entry, int32_t* grid_out, uint32_t flags);
// Builds the chain of a new entry from the first layout of the default
// database ("Default", or "Default2" with flag 0x2000 or for a fixed-record
// import file), taking its page block; an unnamed entry is named by the
// token "layout0".  The chain takes the extent when one is given; the
// caller's mode bits (mask 0x2000) are set.
Err cat_layout_load_default(LayoutEntry* entry, WindowChain** chain_out, uint32_t flags,
                            const int32_t* extent = nullptr);
// The resource path of "Default2" with flag 0x2000, else of "Default".
std::string cat_default_database_path(uint32_t flags);
