// Pasting layout transfer data: how the time grows with the number of
// objects (20,000 objects should take at most 2.5 times as long as 10,000),
// and the writer beside it.
#include <ctime>
#include <cstdio>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/catalogue_hooks.h"

using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

// Processor time of this process: the machine may be shared, and the ratio
// is what counts.
double cpu_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// Processor seconds for the writer and for the paste, taken from one pass of run.
struct Times {
  double write = 0, paste = 0;
};

// Builds a layout of the given number of objects, writes it out as transfer data and pastes that
// into a second, empty chain. Only the write and the paste are timed, not the building or the
// deleting.
Times run(int objects) {
  WindowRecord* source = nullptr;
  if (dbwin_chain_new(&source, nullptr, nullptr, nullptr)) return {};
  LayoutObject* previous = nullptr;
  for (int i = 0; i < objects; ++i) {
    // A hundred squares to a row, 3000 on a side and 4000 apart, the rows going down into negative
    // y. Object 250 is in column 50 of row 2: 200000, -11000, 203000, -8000.
    const int32_t box[4] = {(i % 100) * 4000, -(i / 100) * 4000 - 3000, (i % 100) * 4000 + 3000, -(i / 100) * 4000};
    LayoutObject* o = nullptr;
    if (dbwin_add_object(source, 2, nullptr, box, 0, &o, kObjSelected | kObjLive, kObjSelected | kObjLive)) return {};
    const std::string text = "value " + std::to_string(i);
    frame_set_text(o->frame, 0xFFF, text.data(), long(text.size())).ignore();
    // Each object points to the one made after it, so the data carries a link for every
    // neighbouring pair and not just separate objects.
    if (previous) previous->partner = o;
    previous = o;
  }
  Times t;
  std::string data;
  bool written = false;
  double start = cpu_seconds();
  layout_data_write(source, kObjSelected, kObjSelected, 0, 0, kCopyObjects, nullptr, &data, &written).ignore();
  t.write = cpu_seconds() - start;
  WindowRecord* target = nullptr;
  if (dbwin_chain_new(&target, nullptr, nullptr, nullptr)) return {};
  start = cpu_seconds();
  Err e = dbwin_drop_layout(target, 0, 0, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, nullptr);
  t.paste = cpu_seconds() - start;
  if (e) std::fprintf(stderr, "paste failed: %s\n", e.text());
  int placed = 0;
  // Counting what arrived shows up a paste that left objects out, which would otherwise only look
  // fast.
  for (LayoutObject* o = target->objects; o; o = o->next) ++placed;
  if (placed != objects) std::fprintf(stderr, "placed %d of %d objects\n", placed, objects);
  dbwin_delete_chain(target, Err()).ignore();
  dbwin_delete_chain(source, Err()).ignore();
  return t;
}

}  // namespace

int main() {
  cat_install_field_services();
  layouts_install_catalogue_hooks();
  dbwin_install_hooks();
  run(2000);  // warm up
  const Times small = run(10000), large = run(20000);
  std::printf("write  10,000 objects %.4f s, 20,000 %.4f s: ratio %.2f\n", small.write, large.write,
              large.write / small.write);
  std::printf("paste  10,000 objects %.4f s, 20,000 %.4f s: ratio %.2f (at most 2.5)\n", small.paste, large.paste,
              large.paste / small.paste);
  // Only the paste decides the exit status. Linear work gives a ratio near 2 and quadratic work
  // near 4, so 2.5 leaves some room for noise.
  return large.paste <= 2.5 * small.paste ? 0 : 1;
}
