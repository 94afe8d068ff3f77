// Compression of record parts.
//
// When a table's slot asks for it (flag bit 0), the part of a record image
// after its key is stored LZW-compressed (host/base/lzw.h), but only when it is
// at least 5 bytes long and the result is shorter.  A compressed part is:
//   length word  v = uncompressed length + padding bytes; the uncompressed
//                length is a multiple of 4, so the padding sits in v's low
//                2 bits.  One byte when v < 128 (top bit clear), else 4
//                bytes big-endian with the top bit of the first byte set;
//   code stream  the LZW stream of the uncompressed part;
//   padding      0-3 zero bytes up to a multiple of 4 of the whole image.
// The image's flags carry bit 7 while its part is compressed.
// Parts of 32 KB and more are coded in 16 KB segments counted from their end
// (host/base/lzw.h), the first (partial) one cut into 2 KB pieces, the same
// stream format with clear codes at fixed places, so that rewriting one
// after a change near its start (the catalogue row, whose new items go in
// front) codes only the pieces and segments before its unchanged ending
// again.  The last streams coded, and large parts read whose streams are
// such segmented ones, are what later ones are compared with.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/records/byte_buffer.h"

// Compresses the record part when that pays (see above); sets flags bit 7.
// Without `out` the image is rewritten in place; with it, the compressed
// image is built there and the two buffers' contents are swapped, so that
// `buffer` holds the compressed image and `out` the uncompressed one.
Err record_compress(ByteBuffer* buffer, ByteBuffer* out);
// Undoes record_compress's swap: when `buffer` is compressed, swaps the two
// back and clears bit 7.
void record_uncompress_swap(ByteBuffer* buffer, ByteBuffer* out);
// Expands a compressed record part in place and clears bit 7; nothing when
// the part is not compressed.  A damaged part is "ErDecomp" (decoded and
// expected lengths, both counted with the key); it goes through the network
// layer's error check, which on a client shows it and gives success, with
// the buffer then holding only the key and record_expand_failed() true.
Err record_expand(ByteBuffer* buffer);
// True when the last record_expand met a damaged part.
bool record_expand_failed();

// Frees the coder's scratch block when it has grown beyond 4096 bytes.
void compress_scratch_trim();
// Drops the large streams kept for reuse (this thread's), so that the next
// large part is coded whole.  What is written does not change.
void compress_forget_kept();
// Drops the stream kept in `owner`'s own slot (see CompressOwnSlot), as
// when its file closes.
void compress_forget_owner(const void* owner);

// While one lives, the large parts this thread codes or reads are kept in
// a slot of `owner`'s own (a database file's, for its catalogue row), which
// parts coded or read outside one never take: reading other large records
// between two stores of the same part does not push its stream out.  A few
// owners are kept at once; the least recently used one gives way.  What is
// written does not change.
class CompressOwnSlot {
 public:
  explicit CompressOwnSlot(const void* owner);
  ~CompressOwnSlot();
  CompressOwnSlot(const CompressOwnSlot&) = delete;
  CompressOwnSlot& operator=(const CompressOwnSlot&) = delete;

 private:
  const void* outer_;
};

// How many bytes of the last large part's stream (this thread's) were those
// of a kept stream, for tests and measurements.
long compress_last_copied();
