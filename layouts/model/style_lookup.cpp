/*
 * Routes a style number through one replaceable function pointer shared by the whole program;
 * while none is installed, the record's own five slots answer.
 */
#include "layouts/model/style_lookup.h"

#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

LayoutStyleLookup& installed() {
  static LayoutStyleLookup lookup = nullptr;  // set once at start-up
  return lookup;
}

}  // namespace

TextStyle* layout_style_lookup_default(WindowRecord* record, int slot) {
  if (!record || slot < 0 || slot > 4) return nullptr;
  return &record->styles[slot];
}

TextStyle* layout_style_lookup(WindowRecord* record, int slot) {
  LayoutStyleLookup f = installed();
  return f ? f(record, slot) : layout_style_lookup_default(record, slot);
}

// Hands back the default rather than null, so a caller can chain to the result unconditionally.
LayoutStyleLookup layout_set_style_lookup(LayoutStyleLookup lookup) {
  LayoutStyleLookup old = installed();
  installed() = lookup;
  return old ? old : layout_style_lookup_default;
}

}  // namespace qb::layouts
