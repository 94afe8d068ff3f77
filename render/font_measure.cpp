#include "render/font_measure.h"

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

// Running sums give each prefix's width.  Advances are never negative, so
// a prefix wider than the most is never followed by a narrower one: the
// scan stops there, and a line laid out from a long paragraph costs what
// it shows, not what follows it.  The text ends at `n` or at its first
// control character.
ScanResult scan(const FontBlock& font, const char* s, size_t n, int32_t max, int32_t split) {
  const int32_t* adv = font.host->advances();
  auto printable = [&](size_t i) { return i < n && static_cast<unsigned char>(s[i]) >= 32; };
  ScanResult r;
  // Whether the whole text is narrower than the most.
  size_t whole_length = 0;
  int64_t total = 0;
  bool narrower = true;
  for (; printable(whole_length); ++whole_length) {
    total += adv[static_cast<unsigned char>(s[whole_length])];
    if (font_pixels_to_millipoints(total) >= max) {
      narrower = false;
      break;
    }
  }
  if (narrower) {
    r.length = whole_length;
    r.width = font_pixels_to_millipoints(total);
    r.splits = split == -1 ? saturate(static_cast<int64_t>(whole_length))
                           : saturate(std::count(s, s + whole_length, static_cast<char>(split)));
    return r;
  }
  int64_t pixels = 0;
  for (size_t i = 0; printable(i); ++i) {
    const bool at_split = split == -1 || static_cast<unsigned char>(s[i]) == static_cast<uint32_t>(split);
    if (split != -1 && at_split) {  // the prefix before the split character
      const int32_t w = font_pixels_to_millipoints(pixels);
      if (w > max) break;
      r.length = i, r.width = w, ++r.splits;
    }
    pixels += adv[static_cast<unsigned char>(s[i])];
    const int32_t w = font_pixels_to_millipoints(pixels);
    if (w > max) break;  // every later prefix, split or not, is wider still
    if (split == -1) r.length = i + 1, r.width = w, ++r.splits;
  }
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

int32_t font_pixels_to_millipoints(int64_t pixels) {
  const OutputState& o = output_state();
  if (o.printer && o.resolution_x > 0) return saturate(pixels * 72000 / o.resolution_x);
  return saturate(pixels * 800);
}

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
