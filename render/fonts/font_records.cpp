/*
 * Shares host fonts between users through a counted linked list, so that equal requests get one
 * record and one handle. A caller finds a record, may find a size entry in it for a zoom scale,
 * and then asks for a handle, which is created at that moment if it is still zero. Dropping fonts
 * zeroes the handles and keeps the records, so the next request makes them again; releasing the
 * last reference frees the memory too. Pending batch text is painted before a font is deleted,
 * because it may still name that handle.
 */
#include "render/fonts/font_records.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "desktop/core/font_names.h"
#include "host/text/messages.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/modevars.h"

namespace {

FontRecord* g_records = nullptr;
int32_t g_eig_x = -1, g_eig_y = -1;

// A size in sixteenths of a point at a zoom scale: at least 1, and no
// more than a font can be.
int32_t scaled_size(int32_t size, double scale) {
  // A size of 192 at scale 1/256 gives 192 x 400 / 256 = 300.
  const double v = std::trunc(static_cast<double>(size) * 400.0 * scale);
  if (!(v >= 1)) return 1;  // also for NaN
  // Clamped while still a double, since converting a value outside the range of int32_t is
  // undefined.
  return v > 0xFFFF ? 0xFFFF : static_cast<int32_t>(v);
}

// A pending run may still use the font: it is painted first.
Err delete_font(FontHandle* h) {
  if (*h == 0) return Err();
  QB_TRY(fontbatch_paint());
  // The stored handle is zeroed before the delete, so even if that fails the font is not used or
  // deleted a second time.
  const FontHandle old = *h;
  *h = 0;
  return font_delete(old);
}

std::string field_text(const char* name, char letter) {
  const char* f = font_field(name, letter);
  const size_t n = font_field_length(f);
  // A plain name's own \F field runs to its first backslash.
  return std::string(f, n);
}

}  // namespace

FontRecord* font_records() { return g_records; }

std::string fontname_without_encoding(const char* name) {
  std::string out = "\\F" + field_text(name, 'F');
  const std::string localised = field_text(name, 'f');
  if (!localised.empty()) out += "\\f" + localised;
  return out;
}

Err font_make_with_fallbacks(const char* name, int32_t x_size, int32_t y_size, uint32_t* flags, FontHandle* out) {
  *out = 0;
  QB_TRY(fontbatch_flush());
  Err last;
  if (!(*flags & kFontWithoutEncoding)) {
    last = font_create(name, x_size, y_size, 0, 0, out);
    if (!last) {
      *flags |= kFontHeld;
      return Err();
    }
  }
  const std::string plain = fontname_without_encoding(name);
  last = font_create(plain.c_str(), x_size, y_size, 0, 0, out);
  if (!last) {
    *flags |= kFontHeld | kFontWithoutEncoding;
    return Err();
  }
  const std::string bare = field_text(name, 'F');
  // Success from here on does not set kFontWithoutEncoding, so a record whose full name failed
  // tries that name again next time.
  last = font_create(bare.c_str(), x_size, y_size, 0, 0, out);
  if (last) last = font_create(msgs_lookup("FontSub:Trinity.Medium"), x_size, y_size, 0, 0, out);
  if (last) return last;
  *flags |= kFontHeld;
  return Err();
}

Err font_record_find(const char* name, int32_t x_size, int32_t y_size, FontRecord** out) {
  for (FontRecord* r = g_records; r; r = r->next)
    if (r->x_size == x_size && r->y_size == y_size && strcasecmp(r->name.c_str(), name) == 0) {
      ++r->refs;
      *out = r;
      return Err();
    }
  auto* r = new (std::nothrow) FontRecord;
  if (!r) return err_make(1, "flex2");
  r->refs = 1;
  r->name = name;
  r->x_size = x_size;
  r->y_size = y_size;
  bool bold = false, italic = false;
  font_style_flags(name, &bold, &italic);
  r->flags = (bold ? kFontBold : 0) | (italic ? kFontItalic : 0);
  r->next = g_records;
  g_records = r;
  *out = r;
  return Err();
}

Err font_record_handle(FontRecord* r, FontHandle* out) {
  if (!r->handle) QB_TRY(font_make_with_fallbacks(r->name.c_str(), r->x_size, r->y_size, &r->flags, &r->handle));
  *out = r->handle;
  return Err();
}

Err font_size_entry_find(FontRecord* r, double scale, SizeEntry** out) {
  // Scales are compared exactly: two that differ in the last bit get separate entries and fonts.
  for (SizeEntry* e = r->sizes; e; e = e->next)
    if (e->scale == scale) {
      ++e->refs;
      *out = e;
      return Err();
    }
  auto* e = new (std::nothrow) SizeEntry;
  if (!e) return err_make(1, "flex2");
  e->refs = 1;
  e->scale = scale;
  e->next = r->sizes;
  r->sizes = e;
  *out = e;
  return Err();
}

Err font_size_entry_handle(FontRecord* r, SizeEntry* e, FontHandle* out) {
  // The flags belong to the record, not the entry: once one size needed the name without encoding,
  // the other sizes skip the full name as well.
  if (!e->handle)
    QB_TRY(font_make_with_fallbacks(r->name.c_str(), scaled_size(r->x_size, e->scale), scaled_size(r->y_size, e->scale),
                                    &r->flags, &e->handle));
  *out = e->handle;
  return Err();
}

Err font_size_entry_release(FontRecord* r, SizeEntry* e) {
  if (!e || --e->refs > 0) return Err();
  // An error here is kept for the return value; the entry is unlinked and freed all the same.
  Err err = delete_font(&e->handle);
  for (SizeEntry** p = &r->sizes; *p; p = &(*p)->next)
    if (*p == e) {
      *p = e->next;
      break;
    }
  delete e;
  return err;
}

// One failure does not stop the rest, and the last error is returned. kFontWithoutEncoding
// survives the drop.
Err font_record_drop_fonts(FontRecord* r) {
  Err last;
  if (Err e = delete_font(&r->handle)) last = e;
  for (SizeEntry* s = r->sizes; s; s = s->next)
    if (Err e = delete_font(&s->handle)) last = e;
  r->flags &= ~kFontHeld;
  return last;
}

Err font_record_release(FontRecord* r) {
  if (!r || --r->refs > 0) return Err();
  // The handles live in the entries, so the fonts go before the entries are freed. Entries go
  // whatever their own counts say, so pointers to them end with the record.
  Err err = font_record_drop_fonts(r);
  while (SizeEntry* s = r->sizes) {
    r->sizes = s->next;
    delete s;
  }
  for (FontRecord** p = &g_records; *p; p = &(*p)->next)
    if (*p == r) {
      *p = r->next;
      break;
    }
  delete r;
  return err;
}

Err font_release_marked() {
  Err last;
  for (FontRecord* r = g_records; r; r = r->next)
    if (r->flags & kFontReleasedForPrinting) {
      r->flags &= ~kFontReleasedForPrinting;
      if (Err e = font_record_drop_fonts(r)) last = e;
    }
  return last;
}

Err font_check_resolution() {
  const int32_t x = bbc_modevar(-1, 4), y = bbc_modevar(-1, 5);
  Err last;
  if (x != g_eig_x || y != g_eig_y) {
    for (FontRecord* r = g_records; r; r = r->next)
      if (Err e = font_record_drop_fonts(r)) last = e;
  }
  // Stored even when a drop failed, so the same change is not acted on twice.
  g_eig_x = x;
  g_eig_y = y;
  return last;
}
