/*
 * Converts text between LF and CR LF line ends, into a buffer sized beforehand in one direction
 * and in place in the other.
 */
#include "host/text/line_ends.h"

long text_crlf_size(const char* text, long length) {
  // "a", LF, "b" is 3 bytes and needs 3 + 1 + 1 = 5: a CR, LF, b and the NUL.
  long size = length + 1;
  for (long i = 0; i < length; ++i) {
    if (text[i] == '\r') --size;
    if (text[i] == '\n') ++size;
  }
  return size;
}

long text_to_crlf(char* out, const char* text, long length) {
  long n = 0;
  for (long i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') out[n++] = '\r';
    out[n++] = c;
  }
  out[n] = '\0';
  return n;
}

long text_strip_cr(char* text, long length) {
  long n = 0;
  for (long i = 0; i < length; ++i) {
    if (text[i] != '\r') {
      text[n++] = text[i];
      continue;
    }
    // n never passes i, so this write cannot overwrite a byte still to be read.
    text[n++] = '\n';
    if (i + 1 < length && text[i + 1] == '\n') ++i;
  }
  return n;
}

void text_strip_cr(FlexAnchor* anchor, long offset, long* length_inout) {
  const long size = flex_size(anchor);
  if (offset < 0 || offset > size) return;
  long length = *length_inout;
  // Comparing with size - offset avoids the sum offset + length, which could overflow.
  if (length > size - offset) length = size - offset;
  if (length <= 0) return;
  *length_inout = text_strip_cr(anchor->bytes() + offset, length);
}
