#include "render/drawfiles/drawfile_bbox.h"

#include <string_view>
#include <vector>

#include "render/drawfiles/drawfile_metrics.h"
#include "render/drawfiles/drawfile_walk.h"

namespace {

// Maps (x, y) through a stored 16.16 matrix a b c d with translation e f.
struct Matrix {
  double a, b, c, d, e, f;
  static Matrix read(const uint8_t* p) {
    return {get_le32s(p) / 65536.0,  get_le32s(p + 4) / 65536.0, get_le32s(p + 8) / 65536.0,
            get_le32s(p + 12) / 65536.0, static_cast<double>(get_le32s(p + 16)),
            static_cast<double>(get_le32s(p + 20))};
  }
  void add_corner(DrawBox* box, double x, double y) const {
    box->add_point(draw_trunc_i32(x * a + y * c + e), draw_trunc_i32(x * b + y * d + f));
  }
  DrawBox rectangle(double x0, double y0, double x1, double y1) const {
    DrawBox box = DrawBox::empty_union();
    add_corner(&box, x0, y0);
    add_corner(&box, x1, y0);
    add_corner(&box, x1, y1);
    add_corner(&box, x0, y1);
    return box;
  }
};

// The string of a text object: up to its NUL, or to the object's end when a
// damaged object has none.
std::string_view object_string(const uint8_t* object, uint32_t size, uint32_t at) {
  uint32_t length;
  if (!drawfile_string_length(object, size, at, &length)) length = size - at;
  return {reinterpret_cast<const char*>(object + at), length};
}

bool text_box(const uint8_t* text, uint32_t size, const DrawFontNames& fonts, DrawBox* box) {
  const uint32_t font = get_le32(text + draw::kTextStyle) & 0xFF;
  const int64_t xsize = get_le32s(text + draw::kTextXSize), ysize = get_le32s(text + draw::kTextYSize);
  const int64_t x = get_le32s(text + draw::kTextBaseX), y = get_le32s(text + draw::kTextBaseY);
  const std::string_view string = object_string(text, size, draw::kTextString);
  DrawBox measured;
  // Measured at eight times the size (sixteenths of a point are Draw units
  // / 40) for precision, so that OS units of the answer are 32 Draw units.
  if (font != 0 && !fonts[font].empty() &&
      draw_measure_text(fonts[font], draw_clamp_i32(xsize * 8 / 40), draw_clamp_i32(ysize * 8 / 40), string,
                        &measured)) {
    *box = {draw_clamp_i32(x + int64_t{measured.x0} * 32), draw_clamp_i32(y + int64_t{measured.y0} * 32),
            draw_clamp_i32(x + int64_t{measured.x1} * 32), draw_clamp_i32(y + int64_t{measured.y1} * 32)};
    return true;
  }
  const int64_t top = y + ysize * 7 / 8;
  *box = {draw_clamp_i32(x), draw_clamp_i32(top - ysize),
          draw_clamp_i32(x + static_cast<int64_t>(string.size()) * xsize), draw_clamp_i32(top)};
  return true;
}

bool transformed_text_box(const uint8_t* text, uint32_t size, const DrawFontNames& fonts, DrawBox* box) {
  const uint32_t font = get_le32(text + draw::kTTextStyle) & 0xFF;
  const int32_t xsize = get_le32s(text + draw::kTTextXSize), ysize = get_le32s(text + draw::kTTextYSize);
  const int64_t x = get_le32s(text + draw::kTTextBaseX), y = get_le32s(text + draw::kTTextBaseY);
  const std::string_view string = object_string(text, size, draw::kTTextString);
  const int32_t matrix[4] = {get_le32s(text + draw::kTTextMatrix), get_le32s(text + draw::kTTextMatrix + 4),
                             get_le32s(text + draw::kTTextMatrix + 8), get_le32s(text + draw::kTTextMatrix + 12)};
  DrawBox measured;
  if (font != 0 && !fonts[font].empty() &&
      draw_measure_transformed_text(fonts[font], draw_clamp_i32(int64_t{xsize} * 8 / 40),
                                    draw_clamp_i32(int64_t{ysize} * 8 / 40),
                                    get_le32(text + draw::kTTextFlags), matrix, string, &measured)) {
    // Millipoints at eight times the size: Draw units are 16/25 of them.
    *box = {draw_clamp_i32(x + int64_t{measured.x0} * 2 / 25), draw_clamp_i32(y + int64_t{measured.y0} * 2 / 25),
            draw_clamp_i32(x + int64_t{measured.x1} * 2 / 25), draw_clamp_i32(y + int64_t{measured.y1} * 2 / 25)};
    return true;
  }
  // The system font's cell, or an estimate for a font that cannot be
  // measured: the string's cells through the object's matrix.
  Matrix m = Matrix::read(text + draw::kTTextMatrix);
  const double h = ysize, w = xsize, n = static_cast<double>(string.size());
  m.e += static_cast<double>(x);
  m.f += static_cast<double>(y) - h / 8;
  *box = m.rectangle(0, -h / 8, n * w, 7 * h / 8);
  return true;
}

bool transformed_sprite_box(const uint8_t* object, uint32_t size, DrawBox* box) {
  DrawSpriteSize pixels;
  draw_sprite_size(object + draw::kTSpriteData, size - draw::kTSpriteData, &pixels);
  const double w = static_cast<double>(int64_t{pixels.width} << pixels.xeig << 8);
  const double h = static_cast<double>(int64_t{pixels.height} << pixels.yeig << 8);
  *box = Matrix::read(object + draw::kTSpriteMatrix).rectangle(0, 0, w, h);
  return true;
}

// The box of all the path's points, each coordinate rounded as
// trunc(v + 0.5) toward zero (a negative one ends one unit higher), then
// the first element's point taken as it stands.  No point: no box.
bool path_box(const uint8_t* path, uint32_t size, DrawBox* box) {
  const auto rounded = [](int32_t v) { return v < 0 ? v + 1 : v; };
  DrawBox b = DrawBox::empty_union();
  bool any = false;
  bool first = true;
  DrawPathElement element;
  for (uint32_t at = drawpath_first_element(path, size);
       at != 0 && drawpath_element_at(path, size, at, &element) && element.tag != draw::kTagEnd;
       at += element.length) {
    for (int i = 0; i < element.points; ++i) {
      const int32_t x = get_le32s(path + at + 4 + 8 * i), y = get_le32s(path + at + 8 + 8 * i);
      b.add_point(rounded(x), rounded(y));
      if (first) b.add_point(x, y);
      first = false;
      any = true;
    }
    first = false;
  }
  if (any) *box = b;
  return any;
}

// A group or tagged object whose members are being walked.
struct Container {
  uint32_t offset;
  uint32_t members_end;  // where its members (a tagged object: its one object) end
  uint32_t end;          // where the walk goes on when it closes
  bool tagged;
  DrawBox box = DrawBox::empty_union();
  bool any = false;
};

}  // namespace

DrawBox draw_compute_boxes(uint8_t* data, uint32_t size, uint32_t start, uint32_t end) {
  DrawBox result = DrawBox::empty_union();
  if (size < draw::kHeaderSize) return result;
  if (start < draw::kHeaderSize) start = draw::kHeaderSize;
  if (end > size) end = size;
  DrawFontNames fonts;
  drawfile_read_font_table(data, draw::kHeaderSize, size, &fonts);

  // Nesting is kept on a heap stack rather than by recursion: damaged or
  // hostile data can nest groups as deep as its size allows.
  std::vector<Container> open;
  const auto yield = [&](const DrawBox& box) {
    if (open.empty()) {
      result.add(box);
    } else {
      open.back().box.add(box);
      open.back().any = true;
    }
  };
  bool broken = false;
  uint32_t at = start;
  for (;;) {
    const uint32_t limit = open.empty() ? end : open.back().members_end;
    DrawObject object;
    if (broken || at >= limit || !drawfile_object_at(data, at, limit, &object)) {
      if (at < limit) broken = true;  // a damaged object ends every walk
      if (open.empty()) break;
      Container closed = open.back();
      open.pop_back();
      if (closed.any) {
        draw_put_box(data + closed.offset + draw::kBox, closed.box);
        yield(closed.box);
      } else if (closed.tagged) {
        yield(draw_get_box(data + closed.offset + draw::kBox));
      }
      at = closed.end;
      continue;
    }
    uint8_t* p = data + object.offset;
    at = object.end();
    if (!drawfile_has_fields(object)) continue;
    DrawBox box;
    bool yields = false;
    switch (object.type) {
      case draw::kGroup:
        open.push_back({object.offset, object.end(), object.end(), false});
        at = object.offset + draw::kGroupMembers;
        continue;
      case draw::kTagged: {
        DrawObject inner;
        if (drawfile_object_at(data, object.offset + draw::kTaggedObject, object.end(), &inner)) {
          open.push_back({object.offset, inner.end(), object.end(), true});
          at = inner.offset;
          continue;
        }
        box = draw_get_box(p + draw::kBox);
        yields = true;
        break;
      }
      case draw::kText: yields = text_box(p, object.size, fonts, &box); break;
      case draw::kTransformedText: yields = transformed_text_box(p, object.size, fonts, &box); break;
      case draw::kPath: yields = path_box(p, object.size, &box); break;
      case draw::kTransformedSprite: yields = transformed_sprite_box(p, object.size, &box); break;
      case draw::kSprite:
        box = draw_get_box(p + draw::kBox);
        yield(box);
        continue;
      default: continue;
    }
    if (yields) {
      draw_put_box(p + draw::kBox, box);
      yield(box);
    }
  }
  return result;
}

void drawfile_bbox(uint8_t* data, uint32_t size, uint32_t start, uint32_t end) {
  if (size < draw::kHeaderSize) return;
  DrawBox box = start <= draw::kHeaderSize ? DrawBox{1 << 28, 1 << 28, -(1 << 28), -(1 << 28)}
                                           : draw_get_box(data + draw::kHeaderBox);
  if (start < draw::kHeaderSize) start = draw::kHeaderSize;
  if (end > size) end = size;
  DrawObject object;
  for (uint32_t at = start; at < end && drawfile_object_at(data, at, end, &object); at = object.end()) {
    if (object.type == draw::kFontTable || object.type == draw::kOptions) continue;
    if (object.size < draw::kBoxedHeader) continue;
    box.add(draw_get_box(data + object.offset + draw::kBox));
  }
  draw_put_box(data + draw::kHeaderBox, box);
}
