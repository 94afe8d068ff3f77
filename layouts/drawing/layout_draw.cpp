/*
 * Turns a chain of window records into the bytes of one Draw file. layout_draw_export finds the
 * lowest corner of the picture, makes the buffer and hands an Export to write_chain, which
 * collects the fonts, writes their table and then goes through records and objects; write_object
 * picks a writer by the frame's kind. The Export carries the buffer and an origin that changes
 * from record to record, so a coordinate must be converted while its own record is being written.
 * Values that fail the checks here write nothing and count as success; errors from the calls
 * beneath end the export.
 */
#include "layouts/drawing/layout_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/base/flex.h"
#include "layouts/frames/frame_lines.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_picture_cache.h"
#include "layouts/frames/frame_text.h"
#include "layouts/drawing/picture_sprite.h"
#include "render/graphics/borders.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_buffer.h"
#include "render/drawfiles/drawfile_fonts.h"
#include "render/drawfiles/drawfile_merge.h"
#include "render/films/film_player.h"
#include "render/images/sprite_area.h"
#include "render/images/sprites.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

int32_t sat32(double v) {
  // NaN would slip past both range tests and reach lround, so it becomes 0 first. A value of 2.5e9
  // comes back as 2000000000, which still fits 32 bits.
  if (std::isnan(v)) return 0;
  return v > 2e9 ? 2000000000 : v < -2e9 ? -2000000000 : int32_t(std::lround(v));
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The font of a style's font string ("\FTrinity.Medium\ELatin1": the \F field).
std::string style_font(const TextStyle& s) {
  const std::string name = s.name();
  // For \FTrinity.Medium\ELatin1 the text after \F is kept and then cut at the next backslash,
  // leaving Trinity.Medium. A string with no \F is read from its start.
  const size_t at = name.find("\\F");
  std::string font = at == std::string::npos ? name : name.substr(at + 2);
  const size_t end = font.find('\\');
  if (end != std::string::npos) font.resize(end);
  return font.empty() ? std::string(kDrawFallbackFont) : font;
}

// 0xFFFFFFFF is Draw's mark for no colour; other words have their low byte cleared.
uint32_t draw_colour(uint32_t palette_word) { return colour_transparent(palette_word) ? 0xFFFFFFFF : palette_word & 0xFFFFFF00; }

struct Export {
  DrawBuffer* b = nullptr;
  int32_t ox = 0, oy = 0;  // layout point at the Draw origin
  // The subtraction is done in double, so two 32-bit values far apart cannot overflow. With ox at
  // 1000 a point at 2000 lands at 640.
  int32_t x(int32_t lx) const { return sat32((double(lx) - ox) * kLayoutDrawScale); }
  int32_t y(int32_t ly) const { return sat32((double(ly) - oy) * kLayoutDrawScale); }
  DrawBox box(const int32_t l[4]) const { return {x(l[0]), y(l[1]), x(l[2]), y(l[3])}; }
};

// The Draw picture a frame shows (a Draw value or a Boolean picture), or none.
bool frame_draw_picture(const LayoutFrame* f, const uint8_t** data, uint32_t* size) {
  if (f->style.kind == kKindBoolean) return frame_bool_picture(frame_bool_choice(f), data, size);
  // A value too long for the 32-bit size is refused here, before the cast below could cut it
  // short.
  if (f->style.kind != kKindPicture || f->value_type != kValueDraw || f->text.size() > UINT32_MAX) return false;
  *data = reinterpret_cast<const uint8_t*>(f->text.data());
  *size = uint32_t(f->text.size());
  return drawcheck_gate(*data, *size);
}

// The picture is copied into a flex block because drawfile_merge takes its source as one. The
// block is freed whether or not the merge worked, and the merge's error is reported ahead of the
// one from freeing.
Err merge_picture(Export& x, const LayoutFrame* f, const uint8_t* data, uint32_t size, const int32_t* box) {
  const PictureBounds bounds = frame_picture_bounds(kValueDraw, data, size);
  PicturePlace p;
  if (!frame_picture_place(bounds, box, f->style, &p)) return Err();
  FlexAnchor source;
  QB_TRY(flex_alloc(long(size), &source));
  std::memcpy(source.bytes(), data, size);
  const double a = p.x_scale * kLayoutDrawScale, d = p.y_scale * kLayoutDrawScale;
  // The single scale after the two is their geometric mean with the sign dropped: 0.32 and 1.28
  // give 0.64.
  Err e = drawfile_merge(x.b, &source, -1, size, x.x(p.x), x.y(p.y), a, d, std::sqrt(std::fabs(a * d)), 0xFFFFFFFF);
  Err freed = flex_free(&source);
  return e ? e : freed;
}

// A sprite fitted into the frame's inner box keeping its aspect ratio,
// centred.
Err write_fitted_sprite(Export& x, const LayoutFrame* f, const uint8_t* sprite, size_t room) {
  SpriteInfo info;
  if (!sprite_check(sprite, room, &info)) return Err();
  // The shifts turn pixels into OS units, so sprites with oblong pixels keep their shape: 100
  // pixels at xeig 1 count as 200.
  const double w = double(int64_t(info.width) << info.xeig), h = double(int64_t(info.height) << info.yeig);
  const double bw = double(f->inner[2]) - f->inner[0], bh = double(f->inner[3]) - f->inner[1];
  if (bw <= 0 || bh <= 0) return Err();
  // The smaller ratio makes both sides fit. A 100 by 100 sprite in a box 300 by 100 gets k = 1 and
  // is moved 100 to the right to stand centred.
  const double k = std::min(bw / w, bh / h);
  const double x0 = f->inner[0] + (bw - w * k) / 2, y0 = f->inner[1] + (bh - h * k) / 2;
  const DrawBox box{x.x(int32_t(x0)), x.y(int32_t(y0)), x.x(int32_t(x0 + w * k)), x.y(int32_t(y0 + h * k))};
  // The size in the sprite's header is capped by the bytes really there.
  return drawfile_add_sprite(x.b, sprite, uint32_t(std::min<size_t>(room, info.size)), box);
}

Err write_sprite(Export& x, const LayoutFrame* f) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(f->text.data());
  const size_t length = f->text.size();
  if (length < 17) return Err();
  // A sprite file is a sprite area without its first word, while its offsets count from the area's
  // start; hence the 4 taken off. An offset of 16, the least accepted, means byte 12 of the value.
  const uint32_t first = le32(data + 4);
  if (first < 16 || size_t(first) - 4 >= length) return Err();
  return write_fitted_sprite(x, f, data + (first - 4), length - (first - 4));
}

// A picture Draw files cannot hold as it is (a metafile, a JPEG, BMP or
// GIF still) drawn into a sprite, fitted as a sprite value is.
Err write_picture_sprite(Export& x, const LayoutFrame* f) {
  std::vector<uint8_t> sprite;
  QB_TRY(picture_sprite(f->value_type, reinterpret_cast<const uint8_t*>(f->text.data()), f->text.size(), &sprite));
  return sprite.empty() ? Err() : write_fitted_sprite(x, f, sprite.data(), sprite.size());
}

// Whether a GIF value is a still (one image): drawn as a picture, not as
// a film's frame.
bool gif_still(LayoutFrame* f) {
  const auto* data = reinterpret_cast<const uint8_t*>(f->text.data());
  FramePictureCache* c = frame_picture_cache(f, nullptr, f->value_type, data, f->text.size());
  int32_t box[4];
  // A value with no film box counts as a still too, and so goes to write_picture_sprite.
  return !picture_cache_film_box(c, data, f->text.size(), box) || film_frame_count(&c->film) <= 1;
}

// A film's frame as the frame shows it (its first until it plays).
Err write_film_frame(Export& x, LayoutFrame* f) {
  const auto* data = reinterpret_cast<const uint8_t*>(f->text.data());
  FramePictureCache* c = frame_picture_cache(f, nullptr, f->value_type, data, f->text.size());
  size_t room = 0;
  const uint8_t* sprite = picture_cache_film_sprite(c, data, f->text.size(), &room);
  return sprite ? write_fitted_sprite(x, f, sprite, room) : Err();
}

Err write_text(Export& x, LayoutFrame* f, uint32_t font) {
  DrawTextLook look;
  look.colour = f->style.text_colour & 0xFFFFFF00;
  look.background = colour_transparent(f->style.paper_colour) ? 0xFFFFFF00 : f->style.paper_colour & 0xFFFFFF00;
  look.style = font & 0xFF;
  // Sizes are in sixteenths of a point and a point is 640 Draw units, so each sixteenth is 40: 12
  // points, held as 192, gives 7680.
  look.xsize = f->style.x_size * 40;
  look.ysize = f->style.y_size * 40;
  for (int32_t k = 0; k < f->line_total && k < int32_t(f->lines.size()); ++k) {
    const FrameLine& l = f->lines[size_t(k)];
    // Delete draws nothing on screen, and Draw texts may not hold it.
    std::string shown = frame_shown_line(f, l);
    shown.erase(std::remove(shown.begin(), shown.end(), char(127)), shown.end());
    if (shown.empty()) continue;
    // Lines below the frame's box are not shown on screen either.
    int32_t lx = 0, ly = 0;
    frame_line_origin(f, l, &lx, &ly);
    // This ends the loop rather than skipping one line, so it relies on the lines running down the
    // frame in order.
    if (ly < f->box[1]) break;
    look.x = x.x(lx);
    look.y = x.y(ly);
    QB_TRY(drawfile_add_text(x.b, look, shown));
  }
  return Err();
}

Err write_object(Export& x, LayoutObject* o) {
  LayoutFrame* f = o->frame;
  if (!f || (o->flags & (kObjHidden | kObjNoOutput))) return Err();
  uint32_t group = 0;
  QB_TRY(drawfile_start_group(x.b, &group));
  const uint32_t bg = f->style.kind == kKindInvisible ? kInvisibleFill : f->style.paper_colour;
  // A thin border shares one path with the background, as its outline. With a transparent
  // background and no thin border there is no path at all.
  const bool thin = f->style.border.border == kBorderThin;
  if (!colour_transparent(bg) || thin)
    QB_TRY(drawfile_add_box_path(x.b, x.box(f->box), draw_colour(bg),
                                 thin ? f->style.border_colour & 0xFFFFFF00 : 0xFFFFFFFF));
  if (f->style.border.border != kBorderNone && !thin) {
    // Other borders go round the object's box, while the background above fills the frame's box.
    int32_t outer[4];
    std::copy(o->box, o->box + 4, outer);
    QB_TRY(border_draw_path(x.b, x.box(outer), f->style.border, f->style.border_colour, 1.0, nullptr));
  }
  const uint8_t* picture = nullptr;
  uint32_t picture_size = 0;
  switch (f->style.kind) {
    case kKindText:
    case kKindEditorText: {
      uint32_t font = 0;
      // write_chain has already entered this font, through the same style_font, before it wrote
      // the table. The two must stay alike, or a text could name a font the written table lacks.
      QB_TRY(drawexport_font_index(&x.b->fonts, style_font(f->style).c_str(), &font));
      QB_TRY(write_text(x, f, font));
      break;
    }
    case kKindPicture:
      // The order of the tests matters: a GIF with a single image is turned away by the film
      // branch and falls to the sprite conversion. A type that no branch takes leaves just the
      // background and border.
      if (frame_draw_picture(f, &picture, &picture_size))
        QB_TRY(merge_picture(x, f, picture, picture_size, f->inner));
      else if (f->value_type == kValueSprite || f->value_type == kValueSpriteB)
        QB_TRY(write_sprite(x, f));
      else if (picture_is_film(f->value_type) && !(f->value_type == kValueGif && gif_still(f)))
        QB_TRY(write_film_frame(x, f));
      else if (picture_sprite_type(f->value_type))
        QB_TRY(write_picture_sprite(x, f));
      break;
    case kKindBoolean:
      // The whole box is used here, not the inner box that picture values are fitted to.
      if (frame_draw_picture(f, &picture, &picture_size)) QB_TRY(merge_picture(x, f, picture, picture_size, f->box));
      break;
    default:
      break;  // file-type icons, invisible frames and portals write nothing more
  }
  return drawfile_end_object(x.b, group);
}

Err write_chain(Export& x, WindowRecord* chain, const int32_t* paper) {
  // Fonts first: the table comes before the objects.
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->frame) continue;
      uint32_t n = 0;
      const uint8_t* picture = nullptr;
      uint32_t size = 0;
      if (o->frame->style.kind == kKindText || o->frame->style.kind == kKindEditorText)
        QB_TRY(drawexport_font_index(&x.b->fonts, style_font(o->frame->style).c_str(), &n));
      else if (frame_draw_picture(o->frame, &picture, &size))
        QB_TRY(drawexport_merge_fonts(&x.b->fonts, picture, 40, size, nullptr));
    }
  QB_TRY(drawfile_create(x.b, "Quillbase"));
  QB_TRY(drawexport_write_font_table(x.b));
  // The chain's origin is saved because the loop below overwrites ox and oy. The paper is in chain
  // coordinates, so it must be written before that.
  const int32_t base[2] = {x.ox, x.oy};
  if (paper) QB_TRY(drawfile_add_box_path(x.b, x.box(paper), 0xFFFFFF00, 0xFFFFFFFF));
  for (WindowRecord* r = chain; r; r = r->next) {
    // The record's own coordinates, moved by its place in the chain.
    x.ox = sat32(double(base[0]) - r->origin[0]);
    x.oy = sat32(double(base[1]) - r->origin[1]);
    uint32_t group = 0;
    QB_TRY(drawfile_start_group(x.b, &group));
    if ((r->background & 0xFFFFFF00) != 0xFFFFFF00 && !colour_transparent(r->background))
      QB_TRY(drawfile_add_box_path(x.b, x.box(r->box), r->background & 0xFFFFFF00, 0xFFFFFFFF));
    for (LayoutObject* o = r->objects; o; o = o->next) QB_TRY(write_object(x, o));
    QB_TRY(drawfile_end_object(x.b, group));
  }
  // The address is taken only now, as the block may have moved while objects were added. Offset 40
  // is the first object after the Draw file header; the boxes can be worked out only when all
  // objects are in.
  uint8_t* data = reinterpret_cast<uint8_t*>(x.b->data.bytes());
  draw_compute_boxes(data, x.b->used, 40, x.b->used);
  drawfile_bbox(data, x.b->used, 40, x.b->used);
  return Err();
}

}  // namespace

Err layout_draw_export(WindowRecord* chain, std::string* out, const int32_t* paper) {
  out->clear();
  if (!chain) return Err();
  Export x;
  // Sums are held in 64 bits so that box plus origin cannot overflow. Paper sets the starting
  // corner, but a record reaching further left or down still moves it.
  int64_t x0 = paper ? paper[0] : INT32_MAX, y0 = paper ? paper[1] : INT32_MAX;
  for (WindowRecord* r = chain; r; r = r->next) {
    x0 = std::min<int64_t>(x0, int64_t(r->box[0]) + r->origin[0]);
    y0 = std::min<int64_t>(y0, int64_t(r->box[1]) + r->origin[1]);
  }
  x.ox = sat32(double(x0));
  x.oy = sat32(double(y0));
  QB_TRY(drawfile_buffer_new(&x.b));
  // The error is held, not returned at once, so that the font list and the buffer are released on
  // failure as well.
  Err e = write_chain(x, chain, paper);
  if (!e) {
    try {
      out->assign(x.b->data.bytes(), x.b->used);
    } catch (const std::bad_alloc&) {
      e = err_make(0, "flex2");
    }
  }
  e = drawexport_fonts_clear(&x.b->fonts, e);
  return drawfile_free(x.b, e);
}

}  // namespace qb::layouts
