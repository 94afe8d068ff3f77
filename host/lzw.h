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

#include "host/error.h"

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

// lzw_compress that also lists the stream's restart points in *restarts
// (replacing what it held).
Err lzw_compress_marked(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                        std::vector<LzwRestart>* restarts, long* out_length);

// Compresses input of which the first `same` bytes equal those of an
// earlier input, whose stream `output` still begins with and whose restart
// points *restarts lists.  The coder resumes at the last restart before the
// first changed byte, keeping the stream bytes before it, so only the rest
// is coded again; the stream is byte for byte what lzw_compress writes.
// *restarts becomes the new stream's list.  With no restart to use it is
// lzw_compress_marked.
Err lzw_compress_resume(const uint8_t* input, long length, long same, uint8_t* output, long capacity,
                        void* workspace, std::vector<LzwRestart>* restarts, long* out_length);

// Decodes a stream of `length` bytes into at most `capacity` bytes of
// `output` (null to count only; the capacity still bounds the count).
// Stores the number of decoded bytes in *out_length when it is given.  A
// damaged stream (too short for its header, a first code that is not a byte,
// a code above the next free code, a prefix chain longer than the
// dictionary, or more output than the capacity) gives "ErDecomp" with the
// bytes decoded before the fault and the capacity.
Err lzw_decompress(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                   long* out_length);
