/*
 * Paints strings in the current font, with colour changes embedded in the text, and draws the
 * caret. PaintStringWalker cuts a string into runs of text, each perhaps followed by a colour
 * change; the background pass and the glyph pass both walk the string with it and so split it
 * alike. The background pass has to come first, or it would cover the glyphs. Colours set by a
 * change stay in the graphics state after the string ends. With no usable current font, the
 * painting calls draw nothing.
 */
#include "render/fonts/font_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "desktop/core/coords.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/fonts.h"
#include "render/graphics/graphics.h"
#include "render/graphics/pens.h"

namespace {

constexpr char kColourCode = 19;
// The code byte, three bytes of background, three of foreground and one that is stepped over
// unread.
constexpr size_t kColourBytes = 8;

// The bytes 0x11, 0x22, 0x33 give 0x33221100, which host_colour turns into 0x02332211. Going
// through unsigned char keeps bytes above 127 from spilling sign bits into the rest of the word.
uint32_t palette_word(const char* rgb) {
  const auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(rgb[i])); };
  return (b(0) << 8) | (b(1) << 16) | (b(2) << 24);
}

uint32_t host_colour(uint32_t palette_word) { return 0x02000000u | (palette_word >> 8); }

const FontBlock* current() {
  const FontBlock* f = font_block(font_current());
  return f && f->host ? f : nullptr;
}

int32_t to_os(int32_t v, int flags) { return (flags & kPaintOsUnits) ? v : v / 400; }

// Fills from x0 to before x1 (OS units) over the box's height in a colour,
// plotting plainly; the graphics colour and action are put back.
void rub_out(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t colour) {
  // A span of no width would otherwise still plot, back to x1 - 2.
  if (x1 <= x0) return;
  GraphicsState& g = graphics();
  const uint32_t fg = g.fg_colour;
  const int rop = g.plot_rop;
  g.fg_colour = colour;
  g.plot_rop = kRopCopy;
  bbc_move(x0, y0);
  // x1 is exclusive, so the fill ends two OS units before it: one screen pixel, at 800 millipoints
  // a pixel and 400 a unit.
  bbc_plot(101, x1 - 2, y1);
  g.fg_colour = fg;
  g.plot_rop = rop;
}

// The box's first pass: the text's advance in OS units decides how far
// each background colour reaches.
void rub_out_box(const FontBlock& f, const char* string, size_t limit, int32_t x, int flags) {
  const GraphicsState& g = graphics();
  // The box lies between two neighbouring entries of the remembered positions: 0 and 1, or 1 and 2
  // for the old box. Its edges are copied out here, before rub_out moves and plots.
  const int i = (flags & kPaintOldBox) ? 1 : 0;
  const int32_t left0 = std::min(g.pos_x[i], g.pos_x[i + 1]), right = std::max(g.pos_x[i], g.pos_x[i + 1]);
  const int32_t bottom = std::min(g.pos_y[i], g.pos_y[i + 1]), top = std::max(g.pos_y[i], g.pos_y[i + 1]);
  int32_t left = left0;
  uint32_t background = g.text_bg;
  int64_t at = x;
  PaintStringWalker walk(string, limit);
  PaintSegment s;
  while (walk.next(&s)) {
    at += font_pixels_to_millipoints(font_text_pixels(f, s.text, s.length)) / 400;
    if (!s.colours) continue;
    const uint32_t next = host_colour(s.background);
    // Changes that keep the background are passed over, so neighbouring runs of one colour are
    // filled as one span.
    if (next != background) {
      // With a box from 100 to 500, a change at 300 fills 100 to 300 and one at 900 stops at 502.
      // The lower bound keeps spans from overlapping, and left never passes right + 2, as clamp
      // needs.
      const int32_t upto = static_cast<int32_t>(std::clamp<int64_t>(at, left, int64_t{right} + 2));
      rub_out(left, upto, bottom, top, background);
      left = upto;
      background = next;
    }
  }
  rub_out(left, right + 2, bottom, top, background);
}

// Draws segments of a paint string from the device point (x, y) along a
// baseline at `angle`, taking the colours of the changes as it goes.
Err paint_segments(const FontBlock& f, const HostFont& host, const char* string, size_t limit, DevicePoint at,
                   int32_t angle, bool mirrored = false) {
  GraphicsState& g = graphics();
  DeviceContext* d = output_state().device;
  std::vector<int32_t> offsets;
  // The pen runs on across segments in unrotated device pixels. Every offset therefore counts from
  // the same point `at`, and the device is given the angle to apply.
  int64_t pen = 0;
  PaintStringWalker walk(string, limit);
  PaintSegment s;
  while (walk.next(&s)) {
    offsets.resize(s.length);
    const int64_t end = font_glyph_offsets(f, s.text, s.length, pen, offsets.data());
    if (d && s.length) {
      if (mirrored)
        d->draw_glyphs_mirrored(host, at.x, at.y, s.text, offsets.data(), s.length, g.text_fg & 0xFFFFFF, angle);
      else
        d->draw_glyphs(host, at.x, at.y, s.text, offsets.data(), s.length, g.text_fg & 0xFFFFFF, angle);
    }
    pen = end;
    // A change follows its segment's text, so it colours what comes after. It is stored even
    // without a device.
    if (s.colours) {
      g.text_fg = host_colour(s.foreground);
      g.text_bg = host_colour(s.background);
      if (d) d->set_text_colour(g.text_fg & 0xFFFFFF);
    }
  }
  return Err();
}

}  // namespace

// A segment may have no text, as when a string opens with a colour change or two changes meet, so
// callers must accept length 0.
bool PaintStringWalker::next(PaintSegment* s) {
  if (done_ || p_ >= end_ || *p_ == '\0') return false;
  *s = PaintSegment{};
  s->text = p_;
  while (p_ < end_ && *p_ != '\0' && *p_ != kColourCode) ++p_;
  s->length = static_cast<size_t>(p_ - s->text);
  if (p_ >= end_ || *p_ == '\0') {
    done_ = true;
    return true;
  }
  // A colour change: all eight bytes must be there before the end (its
  // colour bytes may be 0).
  if (static_cast<size_t>(end_ - p_) < kColourBytes) {
    // The text before a cut-off change is still handed out, with `colours` false; the leftover
    // bytes are not drawn.
    done_ = true;
    return true;
  }
  s->colours = true;
  s->background = palette_word(p_ + 1);
  s->foreground = palette_word(p_ + 4);
  p_ += kColourBytes;
  return true;
}

// The string ends at its first 0 byte, even one among colour bytes; text with such colours needs
// font_paint_n and its real length.
Err font_paint(const char* string, int flags, int32_t x, int32_t y) {
  return font_paint_n(string, std::strlen(string), flags, x, y);
}

Err font_paint_n(const char* string, size_t limit, int flags, int32_t x, int32_t y) {
  const FontBlock* f = current();
  if (!f) return Err();
  const int32_t ox = to_os(x, flags), oy = to_os(y, flags);
  if (flags & kPaintRubOut) rub_out_box(*f, string, limit, ox, flags);
  return paint_segments(*f, *f->host, string, limit, os_point_to_device(ox, oy), 0);
}

Err font_paint_transformed(const char* string, int flags, int32_t x, int32_t y, const int32_t matrix[4],
                           int32_t length) {
  const FontBlock* f = current();
  if (!f) return Err();
  const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0, c = matrix[2] / 65536.0, d = matrix[3] / 65536.0;
  LogFont lf = f->logfont;
  // The matrix sends the upright direction to (c, d) and the baseline to (a, b), so their lengths
  // are the scales of height and width.
  const double height_scale = std::sqrt(c * c + d * d), width_scale = std::sqrt(a * a + b * b);
  lf.height = static_cast<int32_t>(std::clamp(lf.height * height_scale, -1e6, 1e6));
  if (lf.height == 0) return Err();  // scaled to nothing
  // Height already scales the whole glyph, so the stretch carries only the ratio: doubling both
  // leaves it alone, doubling the width alone doubles it.
  const double stretch = height_scale > 0 ? f->stretch * width_scale / height_scale : 0;
  // In tenths of a degree: a = 0, b = 1 gives 900.
  lf.escapement = static_cast<int32_t>(std::atan2(b, a) * 1800 / 3.14159265);
  std::unique_ptr<HostFont> turned =
      font_make_host(lf, static_cast<int32_t>(std::clamp(stretch, 1.0, 4000.0)), f->symbol);
  if (!turned) return Err();
  // A temporary block around the turned font, so that the glyphs are spaced by its own advances
  // and not the current font's. It owns the host font until the call returns.
  FontBlock measured;
  measured.host = std::move(turned);
  // A negative length, or one from 0x1000000 up, means the whole string; otherwise it is a limit,
  // and a 0 byte may end the text sooner.
  const size_t limit = length >= 0x1000000 || length < 0 ? std::strlen(string) : strnlen(string, length);
  const int32_t ox = to_os(x, flags), oy = to_os(y, flags);
  // A matrix that mirrors turns the baseline and flips the glyphs across it.
  const bool mirrored = a * d - b * c < 0;
  return paint_segments(measured, *measured.host, string, limit, os_point_to_device(ox, oy), lf.escapement, mirrored);
}

Err font_caret_line(int32_t, int32_t height, int32_t, int32_t x, int32_t y) {
  GraphicsState& g = graphics();
  const GraphicsState saved = g;
  DeviceContext* d = output_state().device;
  if (d && height > 0) {
    const DevicePoint from = os_point_to_device(x, y), to = os_point_to_device(x, y + height - 1);
    // Inverting lets a second call with the same arguments take the caret away again.
    d->set_raster_op(DeviceContext::RasterOp::kInvert);
    d->draw_line(from.x, from.y, to.x, to.y, g.fg_colour & 0xFFFFFF);
    // Records which action this device was last given, matching the call above.
    g.rop_in_context = kRopInvert;
    g.context = d;
  }
  // The positions and colours as they were; the device keeps the action
  // it was told last.
  std::copy(saved.pos_x, saved.pos_x + 3, g.pos_x);
  std::copy(saved.pos_y, saved.pos_y + 3, g.pos_y);
  return Err();
}
