// The paste buffer: the one process-wide store of cut, copied, dragged and
// pasted data.
//
// It holds typed data: a RISC OS file type (the kind, -1 when empty) and a
// block of bytes held through an anchor, with its length and the capacity
// of the block.  A second record of the same shape keeps a saved buffer
// while an operation borrows the live one.  A flag, raised by every store,
// tells a data transfer whether its receiver filled the buffer.
//
// Every store leaves the buffer as it was when memory runs out ("flex2").
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "host/clipboard/pseudo_types.h"

// Replaces the contents with `length` bytes at `offset` in the anchored
// block (which may be the buffer's own: the bytes are then moved to its
// start and the block cut to `length`), sets the kind, and tells the
// database windows that the paste buffer changed.
Err pastebuf_set(int32_t kind, FlexAnchor* anchor, long offset, long length);
// The same from plain memory (none for length 0).
Err pastebuf_set_from(int32_t kind, const void* data, long length);
inline Err pastebuf_start(int32_t kind, const void* data, long length) {
  return pastebuf_set_from(kind, data, length);
}

// Kind -1, length 0, block freed.
void pastebuf_clear();

// Append bytes.  When the capacity is short it grows to (length + added +
// 1027) rounded down to a multiple of 4.
Err pastebuf_append_string(const void* text, long length);
Err pastebuf_append(FlexAnchor* anchor, long offset, long length);
inline Err pastebuf_append_block(FlexAnchor* anchor, long offset, long length) {
  return pastebuf_append(anchor, offset, length);
}

// The kind, the buffer's own anchor and the length; each output optional.
void pastebuf_get(int32_t* kind_out, FlexAnchor** anchor_out, long* length_out);
// The capacity of the block.
long pastebuf_capacity();

// Sizes the buffer to `length` bytes, sets the kind and gives the address
// of the block for the caller to fill (null for length 0).
Err pastebuf_prepare(int32_t kind, long length, char** data_out);

// For text (&FFF): every CR LF pair and every CR alone becomes one LF.
void pastebuf_normalise_text();

// Moves the live buffer into the saved record (the live one is then empty)
// and back; what the other record held is freed.
void pastebuf_save();
void pastebuf_restore();

// Frees the buffer and the saved record; pastebuf_init registers it to run
// at exit.
void pastebuf_free_all();
void pastebuf_init();

// The flag raised by every store; tests and data transfers lower it.
bool pastebuf_was_set();
void pastebuf_reset_set_flag();

// Receives the data transfer that `message` starts (see clip_services.h)
// into the paste buffer: a file handed over directly becomes indirect data
// (its name), a file through the scrap file is loaded with its type, data
// in memory is stored with its type.  Then `continuation` runs with the
// transfer's error; unless it stores something in the paste buffer itself,
// the paste buffer is cleared afterwards.  Returns the continuation's
// answer.
Err pastebuf_receive(const int32_t* message, const std::function<Err(Err)>& continuation);
