// Any bytes stored as a frame's value of every type (text with control
// codes, Draw, sprite, BMP) in frames of every display kind, laid out,
// edited, measured, painted into a small image and exported as a Draw file
// (which must pass the checker).  Nothing is read outside
// the value (the sanitizers watch), every layout ends, and the line table
// always covers the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "desktop/core/coords.h"
#include "host/services/profile.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_text.h"
#include "layouts/drawing/layout_draw.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/drawfiles/drawcheck.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"

using namespace qb::layouts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<ImageSurface> image = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The font map's default rows go into a profile of the target's own.
    profile_set_path("/tmp/quillbase-frame-fuzz-" + std::to_string(getpid()) + ".ini");
    render_install_desktop_services();
    frame_set_code_text(2, "12 March 2026");
    frame_set_code_text(3, "09:41:07");
    return image_surface_create(96, 64);
  }();
  if (size < 4 || size > (1u << 16) || !image) return 0;
  static const int32_t types[] = {kValueText, kValueDraw, kValueSprite, kValueBmp, kValueIndirect, kValueJpeg};
  const int32_t type = types[data[0] % 6];
  const uint32_t kind = data[1] % 7;
  const uint8_t shape = data[2], flags = data[3];
  const std::string value(reinterpret_cast<const char*>(data + 4), size - 4);

  auto* record = new WindowRecord;
  const int32_t rbox[4] = {0, -60000, 76000, 0};
  std::copy(rbox, rbox + 4, record->box);
  std::copy(rbox, rbox + 4, record->box_b);
  std::copy(rbox, rbox + 4, record->box_c);
  record->model_words[0] = 1 + (flags >> 6);
  LayoutObject* o = nullptr;
  if (layout_object_alloc(&o, record).ok()) {
    record->objects = record->input_objects = o;
    TextStyle style;
    if (textstyle_copy(&style, nullptr).ok()) {
      style.kind = kind;
      style.flags = flags & 3;
      style.align = (flags >> 2) & 3;
      style.ext_flags = 0x300 | shape;
      style.paper_colour = (flags & 0x10) ? 0xFFFFFFFF : 0xDDFFFF00;
      style.border.border = (flags & 0x20) ? kBorderThin : 0;
      const int32_t box[4] = {2000, -(2000 + (shape & 31) * 1500), 4000 + (shape >> 3) * 2400, -2000};
      std::copy(box, box + 4, o->box);
      layout_object_compute_extent(o);
      if (frame_new(&o->frame, o, &style, box, type, value.data(), long(value.size())).ok()) {
        LayoutFrame* f = o->frame;
        if (!f->lines.empty() && f->line_total >= 0 && size_t(f->line_total) < f->lines.size()) {
          if (f->lines[size_t(f->line_total)].start != int32_t(f->text.size())) std::abort();
        }
        // An edit in the middle, then the point of the middle of the frame.
        const size_t at = value.size() / 2;
        f->text.insert(at, 1, char(shape));
        frame_layout_text(f, int32_t(at), 1).ignore();
        FramePosition p;
        frame_text_offset_at(f, (f->inner[0] + f->inner[2]) / 2, (f->inner[1] + f->inner[3]) / 2, &p).ignore();
        if (p.offset < 0 || p.offset > int32_t(f->text.size())) std::abort();
        f->selection[0] = 1;
        f->selection[2] = int32_t(std::min<size_t>(f->text.size(), 40));
        if (flags & 0x80) o->flags |= kObjSelected;

        output_set_screen(image->device());
        output_set_origin(0, 2 * 64 - 2);
        graphics_reset();
        RedrawBlock b;
        const int32_t visible[4] = {0, 0, 192, 128};
        std::copy(visible, visible + 4, b.box);
        std::copy(visible, visible + 4, b.clip);
        bbc_set_clip(0, 0, 192, 128).ignore();
        layout_redraw(record, 0, (flags & 0x40) ? 0.005 : 0.0025, nullptr, b).ignore();
        layout_push_output_mode();
        layout_redraw(record, 0, 0.0025, nullptr, b).ignore();
        layout_pop_output_mode();
        fontbatch_flush().ignore();
        output_set_screen(nullptr);
        // The Draw export always passes the checker.
        std::string draw;
        if (layout_draw_export(record, &draw).ok() &&
            drawcheck_walk(reinterpret_cast<const uint8_t*>(draw.data()), uint32_t(draw.size()), nullptr, false) != 0)
          std::abort();
      }
      textstyle_release(&style).ignore();
    }
  }
  layout_delete_chain(record, Err()).ignore();
  return 0;
}
