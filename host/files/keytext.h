// The indirect data cache: files and library graphics loaded once by name
// and shared, with use counts, by everything that shows them.
//
// Field values, layout pictures and pasted data may hold a file name
// instead of their bytes (content kind &42F86).  Such a name is opened here:
//   - "library@key" (the last "@" followed by no ".", "/" or "\") names the
//     graphic `key` of a graphic library file (host/files/graphic_library.h);
//   - "library@" names that library's index (type &CE8);
//   - any other name is an ordinary file, loaded whole with its file type.
// Names are shared without regard to case, except the key of a graphic
// name, which a library matches exactly.  The index of a library is loaded
// once, while any graphic of it is held, and keeps the library file open;
// each graphic is read from it on demand.
//
// An entry lives while it has a use; the cache holds nothing without one.
// The data anchor that an entry gives out stays at the same address while
// the entry lives.  Main thread only.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "host/clipboard/pseudo_types.h"

struct KeytextEntry;

// Finds or creates the entry for `name`, counts one use and loads it when it
// has not been loaded; when `anchor_out` is given its data is also prepared
// as text (keytext_make_text).  Gives the type, the data anchor, the length
// and the entry (each output may be null; without `entry_out` the use is
// dropped at once and only the type and length are given).  On failure the
// use is dropped again, and a new entry leaves the cache as it was.
Err keytext_open(const char* name, int* type_out, FlexAnchor** anchor_out, uint32_t* length_out,
                 KeytextEntry** entry_out);

// The same outputs for an entry already held, loading and preparing its
// data on first demand.
Err keytext_get_text(KeytextEntry* entry, int* type_out, FlexAnchor** anchor_out, uint32_t* length_out);

// Drops one use; the last one frees the entry (closing a library's file and
// dropping the index that a graphic holds).  Returns `error` unless closing
// a file fails while nothing was pending.
Err keytext_release(KeytextEntry* entry, Err error);

// An entry without a name holding a copy of `length` bytes at `offset` of
// `*anchor`, of the given type, with one use and its data prepared.  It is
// never found by name.
Err keytext_new_from_block(int type, const FlexAnchor* anchor, uint32_t offset, uint32_t length,
                           KeytextEntry** entry_out, FlexAnchor** anchor_out);

// The real type and length of a piece of data: indirect data (type &42F86,
// the bytes a file name) is opened through the cache to learn them and
// released again; any other type is given back as it is.
Err keytext_lookup_fmt(int type, const FlexAnchor* anchor, uint32_t offset, uint32_t* length_inout,
                       int* type_out);

// True when the entry's name holds "@" (a library graphic or index).
bool keytext_has_key(const KeytextEntry* entry);

// For a text file (&FFF) turns CR LF and lone CR into LF; for every type
// sizes the data to its length + 1 and puts a NUL after it.
Err keytext_make_text(KeytextEntry* entry);

// The bounding box of a Draw file held at `offset` of `*anchor`: the four
// words at bytes 24-39 (x0, y0, x1, y1).  False when the block is too short
// to hold them.
bool draw_file_bbox(const FlexAnchor* anchor, uint32_t offset, int32_t box_out[4]);

// For tests: the number of entries in the cache and an entry's use count.
int keytext_entry_count();
int keytext_use_count(const KeytextEntry* entry);
