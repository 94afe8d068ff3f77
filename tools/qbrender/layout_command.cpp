// qbrender layout FILE [LAYOUT] OUT.png [--zoom N] [--draw OUT.aff]: paints
// a database's stored layout (the first one, or the one numbered LAYOUT)
// offscreen into a PNG, as its window shows it at N per cent (100 by
// default), and with --draw also writes its Draw export.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_chain.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/coords.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/drawing/layout_draw.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/image_surface.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/handles/storage_start.h"

using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

// Gives 1, never 2: layout_command keeps 2 for wrong arguments, which qbrender's main answers with
// the usage.
int fail(const std::string& what) {
  std::fprintf(stderr, "qbrender: %s\n", what.c_str());
  return 1;
}

// The chain's extent in millipoints: the union of its sections' boxes.
void chain_box(const WindowRecord* chain, int32_t out[4]) {
  // Starts inside out, so the first section replaces all four values. A chain without sections
  // leaves the minimum above the maximum, which is how paint recognises it.
  out[0] = out[1] = INT32_MAX;
  out[2] = out[3] = INT32_MIN;
  for (const WindowRecord* r = chain; r; r = r->next) {
    out[0] = std::min(out[0], r->box[0]);
    out[1] = std::min(out[1], r->box[1]);
    out[2] = std::max(out[2], r->box[2]);
    out[3] = std::max(out[3], r->box[3]);
  }
}

// Paints the chain into an image of its own size and saves it. scale is OS units per millipoint. A
// failed redraw is reported but the image is still saved, so that what was painted can be looked
// at; the result is then 1.
int paint(WindowRecord* chain, double scale, const std::string& out) {
  int32_t box[4];
  chain_box(chain, box);
  if (box[0] > box[2] || box[1] > box[3]) return fail("the layout has no sections");
  const int32_t margin = 16;  // OS units of the area below the layout
  // Widened to double before subtracting, as the difference of two int32_t edges can overflow.
  // Halving turns OS units into pixels: 400000 millipoints at scale 0.0025 are 1000 OS units, so
  // 500 pixels, plus 8 for the margin.
  const double w = std::ceil((double(box[2]) - box[0]) * scale / 2) + margin / 2;
  const double h = std::ceil((double(box[3]) - box[1]) * scale / 2) + margin / 2;
  // Tested while still double, before the casts below, where a value too large for int32_t would
  // be undefined.
  if (w < 1 || h < 1 || w > 16000 || h > 16000) return fail("the layout is too large to paint");
  auto image = image_surface_create(int32_t(w), int32_t(h));
  if (!image) return fail("cannot make the image");
  output_set_screen(image->device());
  output_set_origin(0, 2 * int32_t(h) - 2);
  graphics_reset();
  RedrawBlock b;
  const int32_t visible[4] = {0, 0, 2 * int32_t(w), 2 * int32_t(h)};
  std::copy(visible, visible + 4, b.box);
  std::copy(visible, visible + 4, b.clip);
  // The layout's top-left corner at the image's.
  b.scroll_x = int32_t(std::trunc(box[0] * scale));
  // y grows upwards, so the top edge is the maximum, box[3]; with box[0] it makes the corner that
  // is scrolled to the image's top left.
  b.scroll_y = int32_t(std::trunc(box[3] * scale));
  bbc_set_clip(visible[0], visible[1], visible[2], visible[3]).ignore();
  const Err e = layout_redraw(chain, 0, scale, nullptr, b);
  // Flushed while the image is still the screen, so that any text held back lands in it; only then
  // is the screen taken away.
  fontbatch_flush().ignore();
  output_set_screen(nullptr);
  if (e) std::fprintf(stderr, "qbrender: %s\n", e.text());
  if (!image->save_png(out.c_str())) return fail("cannot write " + out);
  std::printf("%s: %d x %d pixels\n", out.c_str(), int(w), int(h));
  return e ? 1 : 0;
}

}  // namespace

// Reads the arguments, opens the database, paints the layout and closes the database again. Gives
// 0, 1 after a reported failure, or 2 when the number of plain arguments is wrong.
int layout_command(int argc, char** argv) {
  std::string file, out, draw;
  int32_t number = 0;
  double zoom = 100;
  std::vector<std::string> plain;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--zoom" && i + 1 < argc)
      zoom = std::atof(argv[++i]);
    else if (a == "--draw" && i + 1 < argc)
      draw = argv[++i];
    else
      plain.push_back(a);
  }
  // With two plain arguments number stays 0, which asks cat_find_layout for the first layout; with
  // three the middle one is the number.
  if (plain.size() == 2) {
    file = plain[0];
    out = plain[1];
  } else if (plain.size() == 3) {
    file = plain[0];
    number = std::atoi(plain[1].c_str());
    out = plain[2];
  } else {
    return 2;  // qbrender's usage says how
  }
  // Written as a negated range so that a NaN from atof fails it too; text that is no number reads
  // as 0 and is refused as well.
  if (!(zoom >= 10 && zoom <= 800)) return fail("the zoom is a percentage from 10 to 800");
  // The hooks have to be in place before dbfile_open.
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  dbwin_install_hooks();
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, file.c_str(), kKindAny)) return fail(file + ": " + e.text());
  // From here on the database is open, so failures set status instead of returning, and every path
  // reaches dbfile_close below.
  int status = 0;
  Err e = dbfile_ensure_loaded(h, false);
  LayoutEntry* entry = e ? nullptr : cat_find_layout(h->catalogue, number, 0);
  if (e) {
    status = fail(file + ": " + e.text());
  } else if (!entry) {
    status = fail(file + ": no layout " + std::to_string(number));
  } else if ((e = cat_layout_open_chain(entry, nullptr, 0))) {
    status = fail(file + ": " + e.text());
  } else if (!entry->chain) {
    status = fail(file + ": the layout has no window chain");
  } else {
    auto* chain = static_cast<WindowRecord*>(entry->chain);
    // At 100 per cent a point is 2.5 OS units (180 to the inch against 72 points), hence 0.0025
    // for a millipoint; a zoom of 200 gives 0.005.
    status = paint(chain, 0.0025 * zoom / 100.0, out);
    // The export does not depend on the painting: it is tried even when paint failed, and its
    // success leaves paint's status as it was.
    if (!draw.empty()) {
      std::string bytes;
      if (Err d = layout_draw_export(chain, &bytes)) {
        status = fail(std::string("the Draw export: ") + d.text());
      } else {
        std::ofstream f(draw, std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
        if (!f) status = fail("cannot write " + draw);
        else std::printf("%s: %zu bytes\n", draw.c_str(), bytes.size());
      }
    }
  }
  // A failure to close is only printed; status keeps the outcome of the painting and the export.
  if (Err c = dbfile_close(h, Err())) std::fprintf(stderr, "qbrender: %s\n", c.text());
  return status;
}
