// LZW coder for compressed record parts.
//
// Stream format (the classic ".Z" format limited to 12-bit codes):
//   byte 0: 0x1F, byte 1: 0x9D (magic); byte 2: 0x8C, the flags byte
//   (bit 7 block mode: code 256 clears the dictionary; bits 0-4 the largest
//   code width, 12); from byte 3: the codes.
// Codes 0-255 are single bytes, 256 is the clear code, new entries count
// from 257.  Codes start 9 bits wide and widen by one, up to 12, when the
// next free code no longer fits.  Codes are packed least significant bit
// first into groups of eight codes of one width, so a full group is `width`
// bytes; a width change or a clear writes the group in progress out whole
// (its unused bits zero), and the reader skips the rest of that group.  The
// stream ends with the last code, its final group cut to whole bytes.
// Stored records depend on this layout bit for bit.
//
// Both operations may be run without an output block, to learn the length
// first.  The decoder never trusts its stream: it is given the capacity of
// its output and reports a damaged stream as "ErDecomp" instead of writing
// past it or following a bad code.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

// Work area sizes a caller provides when it passes its own work area.  The
// work area needs no alignment.
inline constexpr long kLzwEncodeWorkspace = 30020;
inline constexpr long kLzwDecodeWorkspace = 20288;
long lzw_workspace_size(bool decoding);

// Compresses `length` bytes (at least 1).  With `output` null only counts;
// otherwise writes at most `capacity` bytes ("ErBuffOv" if the stream would
// not fit).  `workspace` may be null, and the coder then allocates its own
// ("flex2" when it cannot).  Stores the stream length, header included.
Err lzw_compress(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                 long* out_length);

// A point where the coder starts afresh: after a clear code, the input
// byte that begins the next phrase and the stream bytes written before it
// (whole groups, so the point is at a byte boundary).
struct LzwRestart {
  long input = 0;
  long output = 0;
};

// Segmented coding, for large inputs rewritten after small changes: the
// dictionary is cleared at every `segment` bytes counted back from the end
// of the input (and not when the ratio falls), so each segment's codes
// depend only on its own bytes.  The stream is an ordinary stream of the
// format above, read by lzw_decompress like any other.  *restarts receives
// the segment starts.  With `piece` (> 0, below `segment`) and at least one
// whole segment, the first (partial) segment is cut in turn into pieces of
// that size counted back from its end: an input that grows at its front
// then codes afresh only its first piece until a new whole segment forms.
Err lzw_compress_segmented(const uint8_t* input, long length, long segment, uint8_t* output, long capacity,
                           void* workspace, std::vector<LzwRestart>* restarts, long* out_length, long piece = 0);

// An earlier segmented stream and the length of the input it codes.
struct LzwSegmented {
  const uint8_t* stream = nullptr;
  long stream_length = 0;
  long input_length = 0;
  const std::vector<LzwRestart>* restarts = nullptr;
};

// lzw_compress_segmented of an input whose last `shared` bytes equal the
// last bytes of the earlier stream's input: the segments inside that shared
// ending are copied from the earlier stream, and only those before it are
// coded.  The stream is byte for byte lzw_compress_segmented's with the
// same segment and piece, which the earlier stream must have been coded
// with too.  `output` must not overlap the earlier stream.
Err lzw_compress_segmented_reuse(const uint8_t* input, long length, long segment, const LzwSegmented& earlier,
                                 long shared, uint8_t* output, long capacity, void* workspace,
                                 std::vector<LzwRestart>* restarts, long* out_length, long piece = 0);

// lzw_decompress that also gives the stream's restart points, one for each
// clear code, as the segmented coder gives them: its restarts from a stream
// it coded.
Err lzw_decompress_restarts(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                            long* out_length, std::vector<LzwRestart>* restarts);
// True when the restarts stand exactly at the segment starts that
// lzw_compress_segmented gives an input of `length` bytes with that segment
// and piece (a stream it coded; a stream cleared elsewhere is not).
bool lzw_segmented_restarts(long length, long segment, long piece, const std::vector<LzwRestart>& restarts);

// Decodes a stream of `length` bytes into at most `capacity` bytes of
// `output` (null to count only; the capacity still bounds the count).
// Stores the number of decoded bytes in *out_length when it is given.  A
// damaged stream (too short for its header, a first code that is not a byte,
// a code above the next free code, a prefix chain longer than the
// dictionary, or more output than the capacity) gives "ErDecomp" with the
// bytes decoded before the fault and the capacity.
Err lzw_decompress(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                   long* out_length);
