#include "render/fonts/font_measure.h"

#include <algorithm>
#include <vector>

#include "desktop/core/coords.h"

namespace {

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

size_t printable_length(const char* s, int32_t limit) {
  size_t n = 0;
  const size_t max = limit > 0 ? static_cast<size_t>(limit) : 0;
  while (n < max && static_cast<unsigned char>(s[n]) >= 32) ++n;
  return n;
}

// What a scan found: the length taken, its width and the split points.
struct ScanResult {
  size_t length = 0;
  int32_t width = 0;
  int32_t splits = 0;
};

// The current output's pixels as millipoints, read once for a scan: the
// same sums font_pixels_to_millipoints gives, without reading the output
// state at every character.
struct PixelScale {
  int32_t printer_resolution = 0;  // 0 on screen

  static PixelScale current() {
    const OutputState& o = output_state();
    return PixelScale{o.printer && o.resolution_x > 0 ? o.resolution_x : 0};
  }
  int32_t millipoints(int64_t pixels) const {
    return printer_resolution ? saturate(pixels * 72000 / printer_resolution) : saturate(pixels * 800);
  }
  // The fewest pixels (not negative) whose width is at least `w`.  Widths
  // never fall as pixels grow, so a sum is at least `w` exactly when it is
  // at least this: the scan compares pixel sums and converts only what it
  // answers.  The arithmetic guess is checked against millipoints() itself.
  int64_t pixels_reaching(int32_t w) const {
    if (w <= 0) return 0;
    int64_t p = printer_resolution ? (int64_t{w} * printer_resolution + 71999) / 72000 : (int64_t{w} + 799) / 800;
    while (p > 0 && millipoints(p - 1) >= w) --p;
    while (millipoints(p) < w) ++p;
    return p;
  }
  // The fewest pixels whose width is more than `w`; none when `w` is the
  // largest width.
  int64_t pixels_beyond(int32_t w) const { return w == INT32_MAX ? INT64_MAX : pixels_reaching(w + 1); }
};

// The printable text (it ends at `n` or its first control character) added
// up while its sum stays below `reach` pixels.  Answers whether all of it
// did, with its length and sum; when not, where the sum reached `reach`.
// Most text fits and has no control character: eight characters are added
// at once and the sum compared once for them, a character at a time only in
// the eight where the text ends or the sum reaches.  No byte past a control
// character is read: a string may end at the end of what is readable.
bool sum_below(const int32_t* adv, const char* s, size_t n, int64_t reach, size_t* length, int64_t* total) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  int64_t sum = 0;
  for (; i + 8 <= n; i += 8) {
    const unsigned char* p = u + i;
    // In order, so that nothing past a control character is read.
    if (p[0] < 32 || p[1] < 32 || p[2] < 32 || p[3] < 32 || p[4] < 32 || p[5] < 32 || p[6] < 32 || p[7] < 32) break;
    const int64_t eight = int64_t{adv[p[0]]} + adv[p[1]] + adv[p[2]] + adv[p[3]] + adv[p[4]] + adv[p[5]] + adv[p[6]] +
                          adv[p[7]];
    if (sum + eight >= reach) break;
    sum += eight;
  }
  for (; i < n && u[i] >= 32; ++i) {
    sum += adv[u[i]];
    if (sum >= reach) {
      *length = i;
      *total = sum;
      return false;
    }
  }
  *length = i;
  *total = sum;
  return true;
}

// Running sums give each prefix's width.  Advances are never negative, so
// a prefix wider than the most is never followed by a narrower one: the
// scan stops there, and a line laid out from a long paragraph costs what
// it shows, not what follows it.  The text ends at `n` or at its first
// control character.
ScanResult scan(const FontBlock& font, const char* s, size_t n, int32_t max, int32_t split) {
  const int32_t* adv = font.host->advances();
  const PixelScale scale = PixelScale::current();
  ScanResult r;
  // Whether the whole text is narrower than the most.
  size_t whole_length = 0;
  int64_t total = 0;
  if (sum_below(adv, s, n, scale.pixels_reaching(max), &whole_length, &total)) {
    r.length = whole_length;
    r.width = scale.millipoints(total);
    r.splits = split == -1 ? saturate(static_cast<int64_t>(whole_length))
                           : saturate(std::count(s, s + whole_length, static_cast<char>(split)));
    return r;
  }
  // A prefix is wider than the most exactly when its sum reaches `over`.
  const int64_t over = scale.pixels_beyond(max);
  int64_t pixels = 0, taken = 0;
  for (size_t i = 0; i < n && static_cast<unsigned char>(s[i]) >= 32; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (split != -1 && c == static_cast<uint32_t>(split)) {  // the prefix before the split character
      if (pixels >= over) break;
      r.length = i, taken = pixels, ++r.splits;
    }
    pixels += adv[c];
    if (pixels >= over) break;  // every later prefix, split or not, is wider still
    if (split == -1) r.length = i + 1, taken = pixels, ++r.splits;
  }
  r.width = scale.millipoints(taken);
  return r;
}

const FontBlock* current() {
  const FontBlock* f = font_block(font_current());
  return f && f->host ? f : nullptr;
}

}  // namespace

int64_t font_text_pixels(const FontBlock& font, const char* text, size_t n) {
  const int32_t* adv = font.host->advances();
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) total += adv[static_cast<unsigned char>(text[i])];
  return total;
}

int64_t font_glyph_offsets(const FontBlock& font, const char* text, size_t n, int64_t start, int32_t* out) {
  const int32_t* adv = font.host->advances();
  int64_t at = start;
  for (size_t i = 0; i < n; ++i) {
    out[i] = saturate(at);
    at += adv[static_cast<unsigned char>(text[i])];
  }
  return at;
}

int32_t font_pixels_to_millipoints(int64_t pixels) { return PixelScale::current().millipoints(pixels); }

Err font_scan_string(FontScanBlock* b) {
  const FontBlock* f = current();
  const size_t n = b->limit > 0 ? static_cast<size_t>(b->limit) : 0;  // the scan stops at a control character
  const ScanResult r = f ? scan(*f, b->string, n, b->width, b->split_char) : ScanResult{};
  b->string += r.length;
  b->width = r.width;
  b->splits = r.splits;
  b->limit = saturate(static_cast<int64_t>(r.length));
  return Err();
}

Err font_find_caret(FontScanBlock* b) {
  const FontBlock* f = current();
  const size_t n = b->limit > 0 ? static_cast<size_t>(b->limit) : 0;
  if (!f) {
    b->width = b->splits = b->limit = 0;
    return Err();
  }
  const int32_t target = b->width;
  ScanResult r = scan(*f, b->string, n, target, -1);
  if (r.length < n && static_cast<unsigned char>(b->string[r.length]) >= 32) {
    const int32_t longer = font_pixels_to_millipoints(font_text_pixels(*f, b->string, r.length + 1));
    if (int64_t{longer} - target <= int64_t{target} - r.width) {
      r.length += 1;
      r.width = longer;
      r.splits += 1;
    }
  }
  b->string += r.length;
  b->width = r.width;
  b->splits = r.splits;
  b->limit = saturate(static_cast<int64_t>(r.length));
  return Err();
}

Err font_string_box(const char* text, int32_t box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  const FontBlock* f = current();
  if (!f) return Err();
  const size_t n = printable_length(text, INT32_MAX);
  box[2] = font_pixels_to_millipoints(font_text_pixels(*f, text, n));
  box[3] = font_pixels_to_millipoints(int64_t{f->host->ascent()} + f->host->descent());
  return Err();
}
