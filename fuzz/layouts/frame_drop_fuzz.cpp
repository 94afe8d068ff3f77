// Any typed data dropped onto a frame of every display kind, bound to a
// field of every type or to none, in record windows of any mode: the data
// types the frame accepts, whether a file is kept as a reference, the
// display kind the value needs (or the refusal), storing the value and
// painting the frame into a small image; a value kept by reference to a file
// is painted from that file.  A refused value leaves the frame
// as it was; a taken one leaves a line table that covers the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "fields/field_desc.h"
#include "host/services/profile.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"

using namespace qb::layouts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<ImageSurface> image = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    profile_set_path("/tmp/quillbase-drop-fuzz-" + std::to_string(getpid()) + ".ini");
    render_install_desktop_services();
    return image_surface_create(96, 64);
  }();
  if (size < 5 || size > (1u << 16) || !image) return 0;
  static const int32_t types[] = {kValueText, kValueDraw, kValueSprite, kValueBmp, kValueIndirect, kValueJpeg};
  const int32_t type = types[data[0] % 6];
  const uint32_t kind = data[1] % 7;
  const FieldType field_type = FieldType(data[2] % 11);  // 0: no field
  const uint32_t window_flags = (data[3] & 1 ? 0x4 : 0) | (data[3] & 2 ? 0x400 : 0) | (data[3] & 4 ? 0x800000 : 0) |
                                (data[3] & 8 ? 0x10000000 : 0);
  const uint8_t shape = data[4];
  std::string value(reinterpret_cast<const char*>(data + 5), size - 5);
  int32_t shown_type = type;  // the type the frame's kind must suit
  // A file kept by reference (shape bit 4): the data goes into a file of a
  // picture type, and the frame holds its path, as a drop with Ctrl makes
  // it; painting reads the picture from there.
  if (type == kValueIndirect && (shape & 16)) {
    static const char* const suffixes[4] = {",69c", ",aff", ",ff9", ",fff"};
    static const int32_t suffix_types[4] = {0x69C, 0xAFF, 0xFF9, 0xFFF};
    static const std::string stem = "/tmp/quillbase-drop-fuzz-" + std::to_string(getpid());
    const std::string path = stem + suffixes[(shape >> 5) & 3];
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(value.data(), 1, value.size(), out);
      std::fclose(out);
    }
    value = path;
    shown_type = suffix_types[(shape >> 5) & 3];
  }

  auto* record = new WindowRecord;
  record->head = record;
  record->flags = window_flags;
  const int32_t rbox[4] = {0, -60000, 76000, 0};
  std::copy(rbox, rbox + 4, record->box);
  FieldDesc field;
  field.type = field.result_type = field_type;
  field.flags = (shape & 1) ? 0x1000000 : 0;
  LayoutObject* o = nullptr;
  if (layout_object_alloc(&o, record).ok()) {
    record->objects = record->input_objects = o;
    if (field_type) o->field = &field;
    TextStyle style;
    if (textstyle_copy(&style, nullptr).ok()) {
      style.kind = kind;
      const int32_t box[4] = {2000, -(2000 + (shape & 31) * 1500), 4000 + (shape >> 3) * 2400, -2000};
      std::copy(box, box + 4, o->box);
      layout_object_compute_extent(o);
      if (frame_new(&o->frame, o, &style, box, kValueText, "", 0).ok()) {
        LayoutFrame* f = o->frame;
        layout_accepted_types(f, o, (shape & 2) ? kTypeReference : 0);
        layout_drop_as_reference(o, int32_t(shape) << 4, shape & 4);
        const bool enabled = layout_field_is_enabled(o, shape & 8);
        const uint32_t kind_before = f->style.kind;
        Err e = layout_check_display_type(f, o, shown_type, long(value.size()), 0);
        // A refusal leaves the frame's kind as it was.
        if (e && f->style.kind != kind_before) std::abort();
        if (!e && enabled && frame_set_text(f, type, value.data(), long(value.size())).ok()) {
          if (!f->lines.empty() && f->line_total >= 0 && size_t(f->line_total) < f->lines.size() &&
              f->style.kind == kKindText && f->lines[size_t(f->line_total)].start != int32_t(f->text.size()))
            std::abort();
        }
        output_set_screen(image->device());
        output_set_origin(0, 2 * 64 - 2);
        graphics_reset();
        RedrawBlock b;
        const int32_t visible[4] = {0, 0, 192, 128};
        std::copy(visible, visible + 4, b.box);
        std::copy(visible, visible + 4, b.clip);
        bbc_set_clip(0, 0, 192, 128).ignore();
        layout_redraw(record, 0, 0.0025, nullptr, b).ignore();
        fontbatch_flush().ignore();
        output_set_screen(nullptr);
      }
      textstyle_release(&style).ignore();
    }
    o->field = nullptr;
  }
  layout_delete_chain(record, Err()).ignore();
  return 0;
}
