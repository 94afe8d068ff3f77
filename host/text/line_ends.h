// Line ends of text exchanged with other programs.
//
// Text inside the program ends its lines with a line feed (LF).  Other
// programs expect carriage return and line feed (CR LF), and send CR LF, or
// sometimes a CR alone.
#pragma once

#include "host/base/flex.h"

// The size of the CR LF form of `length` bytes of text, its NUL included:
// the length, less the CRs, plus the LFs, plus 1.
long text_crlf_size(const char* text, long length);

// Writes the CR LF form of the text to `out`, which holds
// text_crlf_size(text, length) bytes: every LF becomes CR LF, every CR is
// dropped, and a NUL ends it.  Returns the number of bytes before the NUL.
long text_to_crlf(char* out, const char* text, long length);

// Turns every CR LF pair, and every CR alone, into one LF, in place.
// Returns the new length.
long text_strip_cr(char* text, long length);

// The same for `*length_inout` bytes at `offset` in an anchored block (which
// keeps its size); the length is updated.
void text_strip_cr(FlexAnchor* anchor, long offset, long* length_inout);
