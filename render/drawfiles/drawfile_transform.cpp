#include "render/drawfiles/drawfile_transform.h"

#include <cmath>
#include <cstring>

#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_metrics.h"
#include "render/drawfiles/drawfile_walk.h"

bool draw_keeps_axes(const DrawTransform& t) {
  return std::fabs(t.b) < 0.00001 && std::fabs(t.c) < 0.00001 && t.a > 0 && t.d > 0;
}

void draw_transform_point(int32_t* x, int32_t* y, const DrawTransform& t) {
  const double px = *x, py = *y;
  *x = draw_trunc_i32(t.a * px + t.c * py + t.e);
  *y = draw_trunc_i32(t.b * px + t.d * py + t.f);
}

uint32_t draw_map_colour(uint32_t colour, uint32_t colour_map, bool grey) {
  if (colour == draw::kNoColour) return colour;
  uint32_t rgb[3] = {(colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24};
  if ((colour_map & 0xFFFFFF00) != 0xFFFFFF00) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t tint = (colour_map >> (8 * (i + 1))) & 0xFF;
      rgb[i] = 255 - ((255 - rgb[i]) * (255 - tint) + 128) / 255;
    }
  }
  if (grey) rgb[0] = rgb[1] = rgb[2] = (2 * rgb[0] + 4 * rgb[1] + rgb[2] + 4) / 7;
  return (rgb[2] << 24) | (rgb[1] << 16) | (rgb[0] << 8) | (colour & 0xFF);
}

void draw_matrix_compose(int32_t m[6], const DrawTransform& t) {
  const double ma = m[0] / 65536.0, mb = m[1] / 65536.0, mc = m[2] / 65536.0, md = m[3] / 65536.0;
  const double me = m[4], mf = m[5];
  m[0] = draw_trunc_i32((t.a * ma + t.c * mb) * 65536);
  m[1] = draw_trunc_i32((t.b * ma + t.d * mb) * 65536);
  m[2] = draw_trunc_i32((t.a * mc + t.c * md) * 65536);
  m[3] = draw_trunc_i32((t.b * mc + t.d * md) * 65536);
  m[4] = draw_trunc_i32(t.e + t.a * me + t.c * mf);
  m[5] = draw_trunc_i32(t.f + t.b * me + t.d * mf);
}

namespace {

void read_matrix(const uint8_t* p, int32_t m[6]) {
  for (int i = 0; i < 6; ++i) m[i] = get_le32s(p + 4 * i);
}
void write_matrix(uint8_t* p, const int32_t m[6]) {
  for (int i = 0; i < 6; ++i) put_le32(p + 4 * i, static_cast<uint32_t>(m[i]));
}

// Text sizes under a scale: a size of 0 becomes 1; an x size below 1
// divides the y size and becomes 1, then a y size below 1 divides the x size
// and becomes 1, so that a squashed text keeps its proportions.
void scaled_text_sizes(double xs, double ys, uint8_t* xsize_at, uint8_t* ysize_at) {
  if (xs == 0) xs = 1;
  if (ys == 0) ys = 1;
  if (xs < 1) ys /= xs, xs = 1;
  if (ys < 1) xs /= ys, ys = 1;
  put_le32(xsize_at, static_cast<uint32_t>(draw_trunc_i32(xs)));
  put_le32(ysize_at, static_cast<uint32_t>(draw_trunc_i32(ys)));
}

void transform_point_at(uint8_t* p, const DrawTransform& t) {
  int32_t x = get_le32s(p), y = get_le32s(p + 4);
  draw_transform_point(&x, &y, t);
  put_le32(p, static_cast<uint32_t>(x));
  put_le32(p + 4, static_cast<uint32_t>(y));
}

void map_colour_at(uint8_t* p, const DrawTransform& t) {
  put_le32(p, draw_map_colour(get_le32(p), t.colour_map, (t.flags & kDrawGrey) != 0));
}

// An open group or tagged object of the rewrite.
struct OpenObject {
  uint32_t out_start;     // where its rewritten form starts
  uint32_t in_end;        // input offset where it ends
  uint32_t embedded_end;  // a tagged object: input offset where its one object ends; else 0
};

// The stack of open objects: ten in place, deeper ones in an anchored block
// that grows to one and a half times its entries plus ten.
class OpenStack {
 public:
  ~OpenStack() { flex_free(&more_).ignore(); }
  bool empty() const { return count_ == 0; }
  OpenObject& top() { return at(count_ - 1); }
  OpenObject& at(uint32_t i) { return i < kInPlace ? first_[i] : more_.as<OpenObject>()[i - kInPlace]; }
  uint32_t count() const { return count_; }
  void pop() { --count_; }
  Err push(const OpenObject& entry) {
    if (count_ >= kInPlace && count_ - kInPlace >= capacity_) {
      const uint32_t grown = capacity_ + capacity_ / 2 + 10;
      QB_TRY(flex_realloc(static_cast<long>(grown * sizeof(OpenObject)), &more_));
      capacity_ = grown;
    }
    ++count_;
    top() = entry;
    return Err();
  }

 private:
  static constexpr uint32_t kInPlace = 10;
  OpenObject first_[kInPlace];
  FlexAnchor more_;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

// One rewrite of a range.  Offsets of the block are from the file's start;
// `in` counts the input consumed in the offsets of the file as it was, so
// that the ends of open objects stay comparable after gaps are opened.
class Rewrite {
 public:
  Rewrite(FlexAnchor* anchor, uint32_t base, uint32_t size, uint32_t start, uint32_t end, const DrawTransform& t)
      : anchor_(anchor), base_(base), file_end_(size), read_(start), write_(start), in_(start), end_(end), t_(t) {}

  Err run();
  uint32_t write_position() const { return write_; }
  uint32_t read_position() const { return read_; }
  uint32_t input_position() const { return in_; }
  uint32_t file_end() const { return file_end_; }

 private:
  uint8_t* data() const { return reinterpret_cast<uint8_t*>(anchor_->bytes()) + base_; }
  void consume(uint32_t n) {
    std::memmove(data() + write_, data() + read_, n);
    write_ += n, read_ += n, in_ += n;
  }
  Err make_room(uint32_t growth);
  // Copies the object with `growth` bytes opened after its first `head`
  // bytes; returns where it now starts.
  uint32_t consume_growing(const DrawObject& object, uint32_t head, uint32_t growth);
  void close_finished();
  void close_all_unfinished();
  Err object(const DrawObject& object);
  void text(uint32_t out);
  Err text_to_transformed(const DrawObject& object);
  void transformed_text(const DrawObject& object);
  void path(uint32_t out, uint32_t size);
  Err sprite(const DrawObject& object);

  FlexAnchor* anchor_;
  uint32_t base_;
  uint32_t file_end_;  // the end of the file in the block, gaps included
  uint32_t read_, write_, in_, end_;
  const DrawTransform& t_;
  OpenStack open_;
};

Err Rewrite::make_room(uint32_t growth) {
  if (write_ + growth <= read_) return Err();
  uint32_t gap = (file_end_ - read_) / 8 & ~3u;
  if (gap < 1024) gap = 1024;
  QB_TRY(flex_midextend(anchor_, static_cast<long>(base_) + read_, gap));
  read_ += gap;
  file_end_ += gap;
  return Err();
}

uint32_t Rewrite::consume_growing(const DrawObject& object, uint32_t head, uint32_t growth) {
  const uint32_t out = write_;
  std::memmove(data() + out, data() + read_, head);
  std::memmove(data() + out + head + growth, data() + read_ + head, object.size - head);
  std::memset(data() + out + head, 0, growth);
  write_ += object.size + growth, read_ += object.size, in_ += object.size;
  put_le32(data() + out + 4, object.size + growth);
  return out;
}

// Closes every open object whose input is all consumed: a group takes the
// size it now has; a tagged object whose one object is done gets its tag
// data copied after it first.
void Rewrite::close_finished() {
  while (!open_.empty()) {
    OpenObject& top = open_.top();
    if (top.embedded_end != 0) {
      if (in_ < top.embedded_end) return;
      consume(top.in_end - in_);
    } else if (in_ < top.in_end) {
      return;
    }
    put_le32(data() + top.out_start + 4, write_ - top.out_start);
    open_.pop();
  }
}

// When the walk stops early, the input left of each open object follows its
// rewritten part unchanged once the rest of the file is moved down.
void Rewrite::close_all_unfinished() {
  while (!open_.empty()) {
    const OpenObject& top = open_.top();
    put_le32(data() + top.out_start + 4, write_ - top.out_start + (top.in_end - in_));
    open_.pop();
  }
}

Err Rewrite::run() {
  Err failed;
  for (;;) {
    close_finished();
    const uint32_t limit = open_.empty() ? end_ : open_.top().embedded_end ? open_.top().embedded_end : open_.top().in_end;
    if (in_ >= limit) break;
    DrawObject next;
    if (!drawfile_object_at(data(), read_, read_ + (limit - in_), &next)) break;
    if ((failed = object(next))) break;
  }
  close_all_unfinished();
  return failed;
}

Err Rewrite::object(const DrawObject& object) {
  if (!drawfile_has_fields(object)) {
    consume(object.size);
    return Err();
  }
  const uint32_t out = write_;
  switch (object.type) {
    case draw::kGroup:
      QB_TRY(open_.push({out, in_ + object.size, 0}));
      consume(draw::kGroupMembers);
      return Err();
    case draw::kTagged: {
      DrawObject inner;
      if (!drawfile_object_at(data(), read_ + draw::kTaggedObject, object.end(), &inner)) break;
      QB_TRY(open_.push({out, in_ + object.size, in_ + draw::kTaggedObject + inner.size}));
      consume(draw::kTaggedObject);
      return Err();
    }
    case draw::kText:
      if (!draw_keeps_axes(t_)) return text_to_transformed(object);
      consume(object.size);
      text(out);
      return Err();
    case draw::kTransformedText:
      transformed_text(object);
      return Err();
    case draw::kPath:
      consume(object.size);
      path(out, object.size);
      return Err();
    case draw::kSprite:
      return sprite(object);
    case draw::kTransformedSprite: {
      consume(object.size);
      int32_t m[6];
      read_matrix(data() + out + draw::kTSpriteMatrix, m);
      draw_matrix_compose(m, t_);
      write_matrix(data() + out + draw::kTSpriteMatrix, m);
      return Err();
    }
    default:
      break;
  }
  consume(object.size);
  return Err();
}

void Rewrite::text(uint32_t out) {
  uint8_t* p = data() + out;
  scaled_text_sizes(get_le32s(p + draw::kTextXSize) * t_.a, get_le32s(p + draw::kTextYSize) * t_.d,
                    p + draw::kTextXSize, p + draw::kTextYSize);
  transform_point_at(p + draw::kTextBaseX, t_);
  map_colour_at(p + draw::kTextColour, t_);
  map_colour_at(p + draw::kTextBackground, t_);
}

Err Rewrite::text_to_transformed(const DrawObject& object) {
  QB_TRY(make_room(draw::kTextToTransformedGrowth));
  const uint32_t out = consume_growing(object, draw::kBoxedHeader, draw::kTextToTransformedGrowth);
  uint8_t* p = data() + out;
  put_le32(p, draw::kTransformedText);
  int32_t m[6] = {draw::kFixedOne, 0, 0, draw::kFixedOne, 0, 0};
  draw_matrix_compose(m, t_);
  m[4] = m[5] = 0;
  write_matrix(p + draw::kTTextMatrix, m);
  put_le32(p + draw::kTTextFlags, 0);
  transform_point_at(p + draw::kTTextBaseX, t_);
  map_colour_at(p + draw::kTTextColour, t_);
  map_colour_at(p + draw::kTTextBackground, t_);
  return Err();
}

void Rewrite::transformed_text(const DrawObject& object) {
  const uint32_t out = write_;
  consume(object.size);
  uint8_t* p = data() + out;
  transform_point_at(p + draw::kTTextBaseX, t_);
  map_colour_at(p + draw::kTTextColour, t_);
  map_colour_at(p + draw::kTTextBackground, t_);
  int32_t m[6];
  read_matrix(p + draw::kTTextMatrix, m);
  draw_matrix_compose(m, t_);
  m[4] = m[5] = 0;
  write_matrix(p + draw::kTTextMatrix, m);
  if (m[1] != 0 || m[2] != 0 || m[0] < 1 || m[3] < 1) return;
  // Upright again: back to plain text, without the matrix and font flags.
  const double xs = get_le32s(p + draw::kTTextXSize) * (m[0] / 65536.0);
  const double ys = get_le32s(p + draw::kTTextYSize) * (m[3] / 65536.0);
  const uint32_t shrink = draw::kTextToTransformedGrowth;
  std::memmove(p + draw::kTextColour, p + draw::kTTextColour, object.size - draw::kTTextColour);
  put_le32(p, draw::kText);
  put_le32(p + 4, object.size - shrink);
  scaled_text_sizes(xs, ys, p + draw::kTextXSize, p + draw::kTextYSize);
  write_ -= shrink;
}

void Rewrite::path(uint32_t out, uint32_t size) {
  uint8_t* p = data() + out;
  map_colour_at(p + draw::kPathFill, t_);
  map_colour_at(p + draw::kPathOutline, t_);
  const double width = get_le32s(p + draw::kPathWidth) * t_.line_width_factor;
  put_le32(p + draw::kPathWidth, static_cast<uint32_t>(draw_trunc_i32(width)));
  DrawPathElement element;
  for (uint32_t at = drawpath_first_element(p, size);
       at != 0 && drawpath_element_at(p, size, at, &element) && element.tag != draw::kTagEnd;
       at += element.length) {
    if (element.tag == draw::kTagSkip) continue;
    for (int i = 0; i < element.points; ++i) transform_point_at(p + at + 4 + 8 * i, t_);
  }
}

Err Rewrite::sprite(const DrawObject& object) {
  if (draw_keeps_axes(t_) && !(t_.flags & kDrawAlwaysTransformSprites)) {
    const uint32_t out = write_;
    consume(object.size);
    uint8_t* p = data() + out;
    const DrawBox box = draw_get_box(p + draw::kBox);
    int32_t x = box.x0, y = box.y0;
    draw_transform_point(&x, &y, t_);
    const double width = static_cast<double>(int64_t{box.x1} - box.x0);
    const double height = static_cast<double>(int64_t{box.y1} - box.y0);
    draw_put_box(p + draw::kBox, {x, y, draw_clamp_i32(int64_t{x} + draw_trunc_i32(t_.a * width)),
                                  draw_clamp_i32(int64_t{y} + draw_trunc_i32(t_.d * height))});
    return Err();
  }
  QB_TRY(make_room(draw::kSpriteToTransformedGrowth));
  const uint32_t out = consume_growing(object, draw::kBoxedHeader, draw::kSpriteToTransformedGrowth);
  uint8_t* p = data() + out;
  put_le32(p, draw::kTransformedSprite);
  // The matrix that maps the sprite's own size in Draw units onto its box.
  // A sprite of no pixels (or one not understood) gets a zero scale: it
  // draws nothing rather than dividing by zero.
  DrawSpriteSize pixels;
  draw_sprite_size(p + draw::kTSpriteData, object.size - draw::kSpriteData, &pixels);
  const double w = static_cast<double>(int64_t{pixels.width} << pixels.xeig << 8);
  const double h = static_cast<double>(int64_t{pixels.height} << pixels.yeig << 8);
  const DrawBox box = draw_get_box(p + draw::kBox);
  const double box_w = static_cast<double>(int64_t{box.x1} - box.x0);
  const double box_h = static_cast<double>(int64_t{box.y1} - box.y0);
  int32_t m[6] = {w > 0 ? draw_trunc_i32(box_w * 65536 / w) : 0, 0, 0,
                  h > 0 ? draw_trunc_i32(box_h * 65536 / h) : 0, box.x0, box.y0};
  draw_matrix_compose(m, t_);
  write_matrix(p + draw::kTSpriteMatrix, m);
  return Err();
}

}  // namespace

Err draw_transform_range(FlexAnchor* anchor, uint32_t base, uint32_t* size, uint32_t start, uint32_t* end,
                         const DrawTransform& t) {
  const long block = flex_size(anchor);
  if (block < static_cast<long>(base) || block - base < static_cast<long>(*size)) return Err();
  if (start < draw::kHeaderSize) start = draw::kHeaderSize;
  uint32_t stop = end ? *end : *size;
  if (stop < start || stop > *size) stop = *size;
  if (start > stop) start = stop;

  Rewrite rewrite(anchor, base, *size, start, stop, t);
  Err failed = rewrite.run();

  // Close the gap: the input not rewritten moves down behind the output.
  const uint32_t write = rewrite.write_position(), read = rewrite.read_position();
  const uint32_t new_size = write + (rewrite.file_end() - read);
  if (write < read) {
    uint8_t* data = reinterpret_cast<uint8_t*>(anchor->bytes()) + base;
    std::memmove(data + write, data + read, rewrite.file_end() - read);
    // A block that cannot shrink is only larger than it needs to be.
    flex_realloc(static_cast<long>(base) + new_size, anchor).ignore();
  }
  // A walk that stopped early leaves the rest of the range as it was.
  const uint32_t range_end = write + (stop - rewrite.input_position());
  *size = new_size;
  if (end) *end = range_end;
  if (new_size >= draw::kHeaderSize) {
    uint8_t* data = reinterpret_cast<uint8_t*>(anchor->bytes()) + base;
    const DrawBox box = draw_compute_boxes(data, new_size, start, range_end);
    draw_put_box(data + draw::kHeaderBox, box);
  }
  return failed;
}

Err drawfile_transform(FlexAnchor* anchor, uint32_t* size, const DrawTransform& t) {
  return draw_transform_range(anchor, 0, size, 0, nullptr, t);
}
