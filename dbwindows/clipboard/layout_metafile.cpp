/*
 * Draws a chain of layout records through one shared redraw, which goes either into a metafile
 * recording or onto a device. Both entry points copy the global output_state(), redirect output,
 * redraw, then put the copy back and reset the graphics. Saving to a file goes the other way
 * round: it asks for the page picture, and that code builds a chain and calls
 * layout_record_metafile with it.
 */
#include "dbwindows/clipboard/layout_metafile.h"
#include "dbwindows/clipboard/page_picture.h"

#include <algorithm>

#include "dbwindows/views/document_window.h"
#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/metafile.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The chain redrawn in output mode (no guides) over the whole recording box.
Err redraw_for_output(WindowRecord* chain, double scale) {
  graphics_reset();
  fontbatch_release();
  RedrawBlock block;
  const int32_t box[4] = {-25000, -25000, 25000, 25000};
  std::copy(box, box + 4, block.box);
  std::copy(box, box + 4, block.clip);
  Err e = bbc_set_clip(box[0], box[1], box[2], box[3]);
  // A null chain draws nothing and is no error, so the result is then just that of setting the
  // clip.
  if (e.ok() && chain) {
    layout_push_output_mode();
    e = layout_redraw(chain, 0, scale > 0 ? scale : kLayoutScale100, nullptr, block);
    layout_pop_output_mode();
  }
  fontbatch_release();
  return e;
}

}  // namespace

Err layout_record_metafile(WindowRecord* chain, double scale, std::vector<uint8_t>* emf) {
  emf->clear();
  const OutputState saved = output_state();
  if (!metafile_begin()) return err_make(1, "ErMfEmpty");
  // An error is held, not returned at once, because the recording must still be ended, the state
  // restored and the handle deleted.
  Err e = redraw_for_output(chain, scale);
  const uint32_t handle = metafile_end();
  output_state() = saved;
  graphics_reset();
  // The bytes are copied out before metafile_delete gives up the handle they were fetched by.
  if (const std::vector<uint8_t>* bytes = metafile_bytes(handle); bytes && e.ok()) *emf = *bytes;
  metafile_delete(handle);
  return e;
}

Err layout_draw_onto(WindowRecord* chain, double scale, DeviceContext* device) {
  const OutputState saved = output_state();
  output_state().device = device;
  // The origin is the box's top left corner, so layout point (0, 0) lands 25000 OS units in, which
  // is pixel 12500 each way.
  output_state().origin_x = -25000;
  output_state().origin_y = 25000;
  output_state().printer = output_state().metafile = false;
  Err e = redraw_for_output(chain, scale);
  output_state() = saved;
  graphics_reset();
  return e;
}

Err layout_save_metafile(const char* target, DocumentWindow* window, uint32_t kind) {
  // The page's picture of the current record, not the layout as designed.
  std::vector<uint8_t> emf;
  QB_TRY(recview_metafile_picture(window, &emf));
  return metafile_save_file(target, kind, emf);
}

}  // namespace qb::dbwindows
