// Template files and the template loader.
//
// A Template file holds window definitions by name (little-endian words):
//     0   offset of the font data, -1 when none     4..15 reserved
//     16  index entries of 24 bytes, ended by an entry whose first word is 0:
//           0 offset of the entry's data from the start of the file
//           4 size of the data in bytes
//           8 entry type (1 = window)
//           12 name, 12 bytes, ended by a control character when shorter
// An entry's data is a window definition block (desktop/core/wimp_blocks.h)
// followed by its indirected strings.  In the file, indirected text and
// validation words are offsets from the start of the entry's data (values
// of 1 and less mean none), and strings end with a control character.
//
// Invariants the loader checks (a file that breaks one is damaged, "TempBad"):
// the index lies inside the file and is ended; a window entry's data lies
// inside the file, holds its 88-byte header and every icon block its icon
// count claims; every indirected string starts inside the entry's data and
// ends with a control character inside it.  Entries of other types are
// passed over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/addr32.h"
#include "host/base/error.h"

// Where loaded templates keep their indirected strings: a region of memory
// registered for address words, filled from the front.
struct TemplateWorkspace {
  char* base = nullptr;
  size_t size = 0;
  size_t used = 0;
  uint32_t region = 0;  // its address-word region

  // Registers `size` bytes at `base`.
  Err attach(char* base, size_t size);
  void detach();
  // Room for `bytes` more: their offset, or "flex2" when full.
  Err take(size_t bytes, size_t* offset);
};

// The caller's load request.
struct TemplateLoad {
  uint8_t* buffer = nullptr;  // receives the window definition
  size_t buffer_size = 0;
  TemplateWorkspace* workspace = nullptr;  // receives the indirected strings
  int32_t* fonts = nullptr;                // font references (no template here has fonts)
  char name[13] = "*";                     // in: the name or "*"; out: the name found
  int32_t position = 0;  // in: entry to start at; out: the entry after the one found, 0 when none
};

// Copies the next window definition that matches load->name, from entry
// load->position on, into load->buffer with its indirected strings copied
// into the workspace (their words made address words).  A name matches an
// entry when it begins with "*", or when it equals the entry's name ignoring
// case (an entry name longer than the requested one does not match, but a
// 12-character name needs no terminator).  When no entry matches, position
// becomes 0 and the result is success.  Errors: "TempBad" for a damaged
// file, "flex2" when the buffer or the workspace is too small.
Err template_load_from(const uint8_t* file, size_t file_size, TemplateLoad* load);

// The definition size (88 + 32 x icons) of the window entry of that name,
// or 0 when the file has none (a damaged file gives "TempBad").
Err template_entry_size(const uint8_t* file, size_t file_size, const char* name, size_t* size_out);

// The text of an icon or title whose 12 data bytes are at `data` under
// `flags`: inline, or through its address word.  Null when it has none; the
// text ends at the first control character, and never past `*length`.
const char* icon_text(const uint8_t* data, uint32_t flags, size_t* length);
