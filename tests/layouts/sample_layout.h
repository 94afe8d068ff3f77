// A layout built by code for the painting tests: a form section with page
// margins holding wrapped, justified, centred, right-aligned, fit-width and
// fit-height text frames, a selection, Draw, sprite and BMP pictures under
// several placements, Boolean and file-type icon frames, thin and
// decorative borders and an invisible (kind 4) frame; then a section
// repeated in three columns.  Coordinates are given in OS units (400
// millipoints each) from the top left, y down.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/files/resources.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/image_surface.h"
#include "render/graphics/borders.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "render/images/sprites.h"

namespace sample {

inline int32_t mp(int32_t os) { return os * 400; }

struct Layout {
  WindowRecord* head = nullptr;
  WindowRecord* columns = nullptr;
  LayoutObject* selected_picture = nullptr;
  LayoutObject* transparent_label = nullptr;
  LayoutObject* opaque_field = nullptr;
  std::vector<LayoutObject*> objects;

  ~Layout() {
    if (head) layout_delete_chain(head, Err()).ignore();
  }

  WindowRecord* section(int32_t top, int32_t bottom, int32_t margin) {
    auto* r = new WindowRecord;
    if (!head) {
      head = r;
    } else {
      WindowRecord* t = head;
      while (t->next) t = t->next;
      t->next = r;
      r->head = head;
    }
    const int32_t box[4] = {0, mp(-bottom), mp(1600), mp(-top)};
    std::copy(box, box + 4, r->box);
    std::copy(box, box + 4, r->box_b);
    const int32_t content[4] = {box[0] + mp(margin), box[1] + mp(margin), box[2] - mp(margin), box[3] - mp(margin)};
    std::copy(content, content + 4, r->box_c);
    return r;
  }

  // An object with a frame of the style, box in OS units from the top left.
  LayoutObject* add(WindowRecord* r, int32_t x0, int32_t top, int32_t x1, int32_t bottom, uint32_t kind,
                    const std::string& value, int32_t type = kValueText, TextStyle* style = nullptr) {
    LayoutObject* o = nullptr;
    EXPECT_TRUE(layout_object_alloc(&o, r).ok());
    const int32_t box[4] = {mp(x0), mp(-bottom), mp(x1), mp(-top)};
    TextStyle s;
    EXPECT_TRUE(textstyle_copy(&s, style).ok());
    s.kind = kind;
    EXPECT_TRUE(frame_new(&o->frame, o, &s, box, type, value.data(), long(value.size())).ok());
    textstyle_release(&s).ignore();
    std::copy(box, box + 4, o->box);
    layout_object_compute_extent(o);
    LayoutObject** t = &r->objects;
    while (*t) t = &(*t)->next;
    *t = o;
    LayoutObject** u = &r->input_objects;
    while (*u) u = &(*u)->next_input;
    *u = o;
    objects.push_back(o);
    return o;
  }
  // The frame's style changed after it was made: lay it out again.
  static void restyle(LayoutObject* o) {
    EXPECT_TRUE(frame_relayout(o->frame).ok());
    std::copy(o->frame->box, o->frame->box + 4, o->box);
    layout_object_compute_extent(o);
  }
};

inline std::string resource_file_bytes(const char* name) {
  ResourceBytes r;
  if (!resource_find(name, &r)) return {};
  const uint8_t* file = nullptr;
  size_t size = 0;
  if (resource_file(name, r, &file, &size)) return {};
  return std::string(reinterpret_cast<const char*>(file), size);
}

// A sprite file holding the one named sprite of a sprite resource's area.
inline std::string sprite_file(const char* resource, const char* name) {
  // A sprite resource is a sprite area: its length word is the area's size.
  ResourceBytes area;
  if (!resource_find(resource, &area) || area.size < 16) return {};
  SpriteRef ref;
  ref.area = area.bytes;
  ref.name = name;
  ref.room = area.size;
  size_t room = 0;
  Err e;
  const uint8_t* s = sprite_find(ref, &room, &e);
  if (!s) return {};
  const uint32_t size = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
  std::string file(12, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = char(v >> (8 * i));
  };
  put(0, 1);
  put(4, 16);
  put(8, 16 + size);
  file.append(reinterpret_cast<const char*>(s), size);
  return file;
}

inline uint32_t border_named(const char* name) {
  border_list_load().ignore();
  return border_find(name);
}

inline void build(Layout& L) {
  WindowRecord* form = L.section(0, 1240, 24);
  form->background = 0xFFFFFF00;
  TextStyle title;
  ASSERT_TRUE(textstyle_copy(&title, nullptr).ok());
  ASSERT_TRUE(textstyle_set_name(&title, "\\FHomerton.Bold").ok());
  title.x_size = title.y_size = 20 * 16;
  textstyle_set_leading(&title);
  title.paper_colour = 0xFFFFFFFF;  // transparent
  title.text_colour = 0x88330000;   // dark blue
  L.add(form, 60, 48, 1000, 110, kKindText, "Layouts on screen", kValueText, &title);
  textstyle_release(&title).ignore();

  const std::string prose =
      "Every frame keeps the value it shows and a table of its lines. Text wraps at spaces, long words "
      "break inside, and a change lays out only the lines near it.";
  TextStyle plain;
  ASSERT_TRUE(textstyle_copy(&plain, nullptr).ok());
  plain.paper_colour = 0xDDFFFF00;  // cream
  plain.border.border = kBorderThin;
  LayoutObject* wrapped = L.add(form, 60, 140, 560, 420, kKindText, prose, kValueText, &plain);
  (void)wrapped;
  plain.border.border = 0;

  TextStyle justified;
  ASSERT_TRUE(textstyle_copy(&justified, &plain).ok());
  justified.align = 3;
  justified.paper_colour = 0xFFEEDD00;  // pale blue
  justified.border.border = border_named("Block.Edge.SouthEast");
  justified.border_colour = 0x88000000;
  L.add(form, 620, 150, 1080, 410, kKindText, prose, kValueText, &justified);
  textstyle_release(&justified).ignore();

  TextStyle centred;
  ASSERT_TRUE(textstyle_copy(&centred, &plain).ok());
  centred.align = 1;
  centred.paper_colour = 0xFFFFFF00;
  centred.border.border = kBorderThin;
  L.add(form, 1140, 140, 1540, 270, kKindText, "Centred text\nin two lines", kValueText, &centred);
  centred.align = 2;
  L.add(form, 1140, 290, 1540, 420, kKindText, "Right-aligned\ntext", kValueText, &centred);
  textstyle_release(&centred).ignore();

  TextStyle fit;
  ASSERT_TRUE(textstyle_copy(&fit, nullptr).ok());
  fit.paper_colour = 0xCCFFCC00;  // pale green
  fit.flags |= kStyleFitWidth;
  LayoutObject* fw = L.add(form, 60, 460, 100, 500, kKindText, "Fit width grows to its text", kValueText, &fit);
  Layout::restyle(fw);
  fit.flags = kStyleFitHeight;
  fit.paper_colour = 0xCCEEFF00;  // pale orange
  LayoutObject* fh = L.add(form, 620, 460, 1000, 480, kKindText, "Fit height\ngrows down\nline by line", kValueText,
                           &fit);
  Layout::restyle(fh);
  textstyle_release(&fit).ignore();

  TextStyle sel;
  ASSERT_TRUE(textstyle_copy(&sel, nullptr).ok());
  sel.paper_colour = 0xFFFFFF00;
  sel.border.border = kBorderThin;
  LayoutObject* s = L.add(form, 1140, 450, 1540, 580, kKindText, "A selection runs from here across the line end",
                          kValueText, &sel);
  s->frame->selection[0] = 2;
  s->frame->selection[2] = 32;
  Layout::restyle(s);
  textstyle_release(&sel).ignore();

  // Pictures.
  TextStyle pic;
  ASSERT_TRUE(textstyle_copy(&pic, nullptr).ok());
  pic.kind = kKindPicture;
  pic.paper_colour = 0xFFF0E000;
  pic.border.border = kBorderThin;
  L.add(form, 60, 620, 300, 880, kKindPicture, resource_file_bytes("bool_no"), kValueDraw, &pic);
  L.selected_picture =
      L.add(form, 340, 620, 580, 880, kKindPicture, sprite_file("WimpSpr", "file_c85"), kValueSprite, &pic);
  L.selected_picture->flags |= kObjSelected;
  pic.ext_flags = 0x88;  // top right, natural size
  L.add(form, 620, 620, 860, 880, kKindPicture, sprite_file("WimpSpr", "file_ff9"), kValueSprite, &pic);
  pic.ext_flags = 0x344;
  std::vector<uint8_t> bmp;
  EXPECT_TRUE(bitmap_resource_bmp("INC0", &bmp));
  const std::string bmp_bytes(bmp.begin(), bmp.end());
  L.add(form, 900, 620, 1140, 880, kKindPicture, bmp_bytes, kValueBmp, &pic);
  pic.ext_flags = 0x11;  // at the offsets, 300 per cent
  pic.ext_a = mp(20);
  pic.ext_b = mp(30);
  pic.ext_c = 300000;
  L.add(form, 1180, 620, 1540, 880, kKindPicture, bmp_bytes, kValueBmp, &pic);
  textstyle_release(&pic).ignore();

  // Boolean frames (27-pixel sprites at 100 per cent) and file-type icons.
  TextStyle b;
  ASSERT_TRUE(textstyle_copy(&b, nullptr).ok());
  b.paper_colour = 0xFFFFFF00;
  int32_t x = 60;
  for (const char* v : {"Y", "x", ""}) {
    L.add(form, x, 920, x + 54, 974, kKindBoolean, v, kValueText, &b);
    x += 90;
  }
  x = 380;
  for (int32_t type : {-1, 0xC85, 0xFF9, 0x1000, 0xABC}) {
    L.add(form, x, 910, x + 68, 978, kKindFileIcon, type < 0 ? "" : "file", type < 0 ? kValueText : type, &b);
    x += 90;
  }
  textstyle_release(&b).ignore();
  // A transparent label over an opaque field of the window's colour.
  TextStyle field;
  ASSERT_TRUE(textstyle_copy(&field, nullptr).ok());
  field.paper_colour = 0xFFFFFF00;
  field.border.border = kBorderThin;
  L.opaque_field = L.add(form, 60, 1010, 560, 1100, kKindText, "", kValueText, &field);
  field.paper_colour = 0xFFFFFFFF;
  field.border.border = 0;
  L.transparent_label = L.add(form, 80, 1030, 540, 1080, kKindText, "A transparent label on a field", kValueText,
                              &field);
  textstyle_release(&field).ignore();
  // An invisible frame.
  L.add(form, 1180, 920, 1540, 1100, kKindInvisible, "", kValueText, nullptr);
  textstyle_release(&plain).ignore();

  // A section repeated in three columns.
  WindowRecord* cols = L.section(1240, 1560, 0);
  cols->model_words[0] = 3;
  cols->background = 0xFFFFFF00;
  cols->flags |= 0x4000;
  L.columns = cols;
  TextStyle c;
  ASSERT_TRUE(textstyle_copy(&c, nullptr).ok());
  c.paper_colour = 0xDDFFFF00;
  c.border.border = kBorderThin;
  L.add(cols, 40, 1280, 480, 1400, kKindText, "A section repeated in three columns: only the first is edited.",
        kValueText, &c);
  L.add(cols, 40, 1440, 94, 1494, kKindBoolean, "Y", kValueText, &c);
  textstyle_release(&c).ignore();
}

// An image as the screen output; the redraw block of a window showing the
// whole image (work area origin at its top left).
struct Screen {
  std::unique_ptr<ImageSurface> image;
  RedrawBlock block;
  Screen(int32_t w, int32_t h) {
    image = image_surface_create(w, h);
    output_set_screen(image->device());
    output_set_origin(0, 2 * h - 2);
    graphics_reset();
    fontbatch_release();
    const int32_t box[4] = {0, 0, 2 * w, 2 * h};
    std::copy(box, box + 4, block.box);
    std::copy(box, box + 4, block.clip);
    bbc_set_clip(box[0], box[1], box[2], box[3]).ignore();
  }
  ~Screen() { output_set_screen(nullptr); }
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < image->height(); ++y)
      for (int x = 0; x < image->width(); ++x) out.push_back(image->pixel(x, y));
    return out;
  }
};

}  // namespace sample
