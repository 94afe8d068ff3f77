// Small file and string utilities of the call layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

// Makes *anchor (a heap string, null for none) a copy of `length` bytes of
// `text`, terminated; nothing when the text already lives in that block.
// A null text or length 0 leaves it empty.
Err heapstr_assign(char** anchor, const char* text, size_t length);

// Loads a whole file into a new block of its length plus a terminating 0
// (a flex block, or a plain heap block when `flex` is false), gives its file
// type when asked and adds its length to *counter.  The length is taken
// from the file's catalogue information and exactly that many bytes are
// read: a file that is shorter or longer by then is an error, and the block
// is freed.  Nothing there: the file layer's error for a missing file.
Err file_load_into(const char* path, int* type_out, FlexAnchor* anchor, long* counter, bool flex);
inline Err file_load_block(const char* path, int* type_out, FlexAnchor* anchor, long* counter) {
  return file_load_into(path, type_out, anchor, counter, true);
}

// Copies the leaf of a path (after its last "/" or "\") with its
// terminator into `buffer` when it is shorter than `size`; else error 484
// "ErBuffOv" and the buffer is left as it was.
Err copy_leafname(const char* path, char* buffer, size_t size);
