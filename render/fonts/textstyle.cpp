/*
 * Keeps text styles consistent while they are copied, changed attribute by attribute and merged,
 * and finds the fonts they are drawn with. The font record and size entry are looked up on first
 * need from the name and sizes and then cached in the style, so a change of name or size made here
 * lets go of them first. Line spacing and descent are derived values, worked out again by
 * textstyle_set_leading whenever the spacing rule or the size is set. Arithmetic on lengths runs
 * in 64 bits and is cut to 32 at the end.
 */
#include "render/fonts/textstyle.h"

#include <algorithm>
#include <cstring>

#include "desktop/core/editor_font.h"
#include "desktop/core/font_names.h"
#include "render/fonts/fontbatch.h"

namespace {

constexpr const char* kDefaultFont = "\\FTrinity.Medium";

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

std::string field(const char* name, char letter) {
  const char* f = font_field(name, letter);
  return std::string(f, font_field_length(f));
}

// A font string from its four fields; empty fields are left out.
std::string compose(const std::string& F, const std::string& f, const std::string& E, const std::string& e) {
  // The parts always come in the order \F, \f, \E, \e, whatever their order in the string they
  // were taken from.
  std::string out;
  if (!F.empty()) out += "\\F" + F;
  if (!f.empty()) out += "\\f" + f;
  if (!E.empty()) out += "\\E" + E;
  if (!e.empty()) out += "\\e" + e;
  return out;
}

void style_weight(const TextStyle* s, bool* bold, bool* italic) { font_style_flags(s->name(), bold, italic); }

Err find_record(TextStyle* s) {
  // The link is kept until textstyle_release_fonts, so name and sizes must not change while it is
  // set; a later call would return the record of the old ones.
  if (!s->font_record) QB_TRY(font_record_find(s->name(), s->x_size, s->y_size, &s->font_record));
  return Err();
}

}  // namespace

Err textstyle_release_fonts(TextStyle* s) {
  Err last;
  // The size entry goes first, because releasing it needs the font record it belongs to. A failure
  // does not stop the second release.
  if (s->size_entry) {
    if (Err e = font_size_entry_release(s->font_record, s->size_entry)) last = e;
    s->size_entry = nullptr;
  }
  if (s->font_record) {
    if (Err e = font_record_release(s->font_record)) last = e;
    s->font_record = nullptr;
  }
  return last;
}

Err textstyle_set_name(TextStyle* s, const char* name) {
  // An unset name reads as "", so without the first test setting "" on a new style would be taken
  // for no change and nothing would be stored.
  if (!s->font_name.empty() && std::strcmp(s->name(), name) == 0) return Err();
  // A failed release does not keep the new name from being stored; it is reported afterwards.
  Err last = textstyle_release_fonts(s);
  QB_TRY(flex_set_string(&s->font_name, name));
  return last;
}

// Works in millipoints from sizes in sixteenths of a point. At y_size 192 (12 point), mode 0 with
// 120 gives 120 x 192 x 10 / 16 = 14400, and mode 2 with 2000 gives 2000 + 12000 = 14000. An
// unknown mode keeps the present spacing. The result is at least 1, and the descent is a quarter
// of it, 3600 for 14400.
void textstyle_set_leading(TextStyle* s) {
  int64_t spacing = s->line_spacing;
  switch (s->spacing_mode) {
    case 0: spacing = int64_t{s->spacing_value} * s->y_size * 10 / 16; break;
    case 1: spacing = s->spacing_value; break;
    case 2: spacing = int64_t{s->spacing_value} + int64_t{s->y_size} * 1000 / 16; break;
    default: break;
  }
  s->line_spacing = std::max<int32_t>(1, saturate(spacing));
  s->descent = s->line_spacing >> 2;
}

namespace {

// Every field but the name, the border reference and the font links.
void copy_values(TextStyle* dst, const TextStyle& src) {
  dst->kind = src.kind;
  dst->x_size = src.x_size;
  dst->y_size = src.y_size;
  dst->line_spacing = src.line_spacing;
  dst->descent = src.descent;
  dst->spacing_mode = src.spacing_mode;
  dst->spacing_value = src.spacing_value;
  std::copy(src.line_box, src.line_box + 4, dst->line_box);
  dst->flags = src.flags;
  dst->align = src.align;
  dst->text_colour = src.text_colour;
  dst->paper_colour = src.paper_colour;
  dst->border_colour = src.border_colour;
  dst->ext_a = src.ext_a;
  dst->ext_b = src.ext_b;
  dst->ext_c = src.ext_c;
  dst->ext_d = src.ext_d;
  dst->ext_flags = src.ext_flags;
}

}  // namespace

Err textstyle_copy(TextStyle* dst, const TextStyle* src) {
  if (dst == src) return Err();
  // Supplies the member defaults when there is no source; its name is unset, so kDefaultFont is
  // used for that.
  static const TextStyle defaults;
  QB_TRY(flex_set_string(&dst->font_name, src ? src->name() : kDefaultFont));
  copy_values(dst, src ? *src : defaults);
  border_desc_copy(&dst->border, src ? &src->border : nullptr);
  // The links are overwritten, not released, so a `dst` that still held fonts would lose its
  // counts on them.
  dst->font_record = nullptr;
  dst->size_entry = nullptr;
  // The defaults hold a line spacing of 0 and need it computed: 14400, with a descent of 3600. A
  // copied style brings its own values along.
  if (!src) textstyle_set_leading(dst);
  return Err();
}

Err textstyle_release(TextStyle* s) {
  border_desc_release(&s->border);
  Err last = textstyle_release_fonts(s);
  if (Err e = flex_free(&s->font_name)) last = e;
  return last;
}

// Attribute codes: 0 kind; 1 typeface (\F, \f of src, \E, \e kept); 2
// family (style words kept); 3 bold; 4 italic; 5 encoding; 6 size (and
// spacing); 7 spacing; 8 align; 9 text colour; 10 paper colour; 11 border
// colour; 12 border; 13 border inset; 14 border scale; 15 the margins; 16
// picture attributes of a picture style, the second byte choosing which:
// 0x100 x offset and horizontal placement, 0x200 y offset and vertical
// placement, 0x400 scale, 0x800 aspect, 0x1000 fit, 0x2000 lock aspect.
Err textstyle_set_attribute(TextStyle* s, uint32_t code, const TextStyle* src) {
  // These may point into the styles' own name stores, so the new name is built as a separate
  // string before textstyle_set_name replaces the old one.
  const char* name = s->name();
  const char* from = src->name();
  switch (code & 0xFF) {
    case 0: s->kind = src->kind; return Err();
    case 1:
      // "\FTrinity.Medium\ELatin1" given the typeface of "\FHomerton.Bold" becomes
      // "\FHomerton.Bold\ELatin1".
      return textstyle_set_name(s, compose(field(from, 'F'), field(from, 'f'), field(name, 'E'), field(name, 'e')).c_str());
    case 2: {
      bool bold, italic;
      // The present bold and italic are read first, so that the new family can be asked for the
      // same style.
      style_weight(s, &bold, &italic);
      return textstyle_set_name(s, font_combine(name, from, &bold, &italic).c_str());
    }
    case 3:
    case 4: {
      bool bold, italic, src_bold, src_italic;
      style_weight(s, &bold, &italic);
      style_weight(src, &src_bold, &src_italic);
      // Only one of the two flags is taken from the source; the other keeps the style's own value,
      // so setting bold does not undo italic.
      if ((code & 0xFF) == 3)
        bold = src_bold;
      else
        italic = src_italic;
      return textstyle_set_name(s, font_resolve(name, &bold, &italic).c_str());
    }
    case 5:
      return textstyle_set_name(s, compose(field(name, 'F'), field(name, 'f'), field(from, 'E'), field(from, 'e')).c_str());
    case 6: {
      // The cached record was found for the old sizes, so it has to go before they change.
      Err e = textstyle_release_fonts(s);
      s->x_size = src->x_size;
      s->y_size = src->y_size;
      QB_TRY(e);
      [[fallthrough]];
    }
    case 7:
      s->line_spacing = src->line_spacing;
      s->descent = src->descent;
      s->spacing_mode = src->spacing_mode;
      s->spacing_value = src->spacing_value;
      // The rule is copied but the spacing follows this style's height: 120 per cent taken from a
      // 24 point style gives a 12 point one 14400, not 28800.
      textstyle_set_leading(s);
      return Err();
    case 8: s->align = src->align; return Err();
    case 9: s->text_colour = src->text_colour; return Err();
    case 10: s->paper_colour = src->paper_colour; return Err();
    case 11: s->border_colour = src->border_colour; return Err();
    case 12:
      // Counting up before down keeps the block alive when both styles already share it and hold
      // its last references.
      shared_block_addref(src->border.border);
      shared_block_release(s->border.border);
      s->border.border = src->border.border;
      return Err();
    case 13: s->border.inset = src->border.inset; return Err();
    case 14: s->border.scale = src->border.scale; return Err();
    case 15: std::copy(src->line_box, src->line_box + 4, s->line_box); return Err();
    case 16: {
      if (s->kind != kStylePicture) return Err();
      // Replaces just the masked bits: 0x344 taking mask 0x0F from 0x312 becomes 0x342.
      auto take_bits = [&](uint32_t mask) { s->ext_flags = (s->ext_flags & ~mask) | (src->ext_flags & mask); };
      if (code & 0x100) s->ext_a = src->ext_a, take_bits(0x0F);
      if (code & 0x200) s->ext_b = src->ext_b, take_bits(0xF0);
      if (code & 0x400) s->ext_c = src->ext_c;
      if (code & 0x800) s->ext_d = src->ext_d;
      if (code & 0x1000) take_bits(0x100);
      if (code & 0x2000) take_bits(0x200);
      return Err();
    }
    default: return Err();
  }
}

Err textstyle_merge(TextStyle* s, const TextStyle* o) {
  // Both comparisons give 0 for equal. Equal names change nothing, one family in different styles
  // only sets kStyleMixed, and different families drop the typeface.
  if (font_names_equal(s->name(), o->name()) != 0) {
    if (font_families_equal(s->name(), o->name()) != 0) {
      // Mixed fonts: no typeface, only the style's encoding.
      const std::string name = s->name();
      QB_TRY(textstyle_set_name(s, compose("", "", field(name.c_str(), 'E'), field(name.c_str(), 'e')).c_str()));
    } else {
      s->flags |= kStyleMixed;
    }
  }
  // -1 stands for mixed and stays through further merges, since it differs from any real size.
  if (s->x_size != o->x_size) s->x_size = -1;
  if (s->y_size != o->y_size) s->y_size = -1;
  if (s->line_spacing != o->line_spacing) s->line_spacing = -1;
  // Bold and italic each survive only when both styles have them: bold italic (12) merged with
  // bold (4) differs in 8 and leaves 4.
  s->flags &= ~((s->flags ^ o->flags) & (kStyleBold | kStyleItalic));
  if (s->align != o->align) s->align = -1;
  // The blocks are compared by address, so equal looking borders held in separate blocks count as
  // different.
  if (s->border.border != o->border.border) border_desc_release(&s->border);
  // Margins have no mixed value: those of the last style folded in win, as do a picture style's
  // attributes below.
  std::copy(o->line_box, o->line_box + 4, s->line_box);
  if (o->kind == kStylePicture) {
    s->ext_a = o->ext_a;
    s->ext_b = o->ext_b;
    s->ext_c = o->ext_c;
    s->ext_d = o->ext_d;
    s->ext_flags = o->ext_flags;
  }
  return Err();
}

// Expresses the current spacing in each of the three modes, whichever is in force. A spacing of
// 14400 at y_size 192 is 14400 exact, 2400 extra and 14400 / 120 = 120 per cent. A height under 2,
// which includes the mixed -1, makes the unit 0 or negative, so 120 is given instead of dividing.
void textstyle_spacing_equivalents(const TextStyle* s, int32_t* percent, int32_t* exact, int32_t* extra) {
  *exact = s->line_spacing;
  *extra = saturate(int64_t{s->line_spacing} - int64_t{s->y_size} * 1000 / 16);
  const int64_t unit = int64_t{s->y_size} * 10 / 16;
  *percent = s->y_size >= 2 && unit != 0 ? saturate(s->line_spacing / unit) : 120;
}

void textstyle_line_box(int32_t out[4], const TextStyle* s, int32_t x, int32_t y) {
  // y grows upwards and the line's foot lies a descent below the text. With the default style at
  // (0, 0) the box is -1600, -5200, 1600, 12400.
  const int64_t base = int64_t{y} - s->descent;
  out[0] = saturate(int64_t{x} + s->line_box[0]);
  out[1] = saturate(base + s->line_box[1]);
  out[2] = saturate(int64_t{x} + s->line_box[2]);
  out[3] = saturate(base + s->line_box[3] + s->line_spacing);
}

char* textstyle_emit_colours(const TextStyle* s, int slot, char* write) {
  switch (slot) {
    case 0: return fontbatch_colour_code(s->paper_colour, s->text_colour, write);
    case 1: return fontbatch_colour_code(0x00000000, 0xFFFFFF00, write);
    default: return fontbatch_colour_code(0x0000FF00, 0xFFFFFF00, write);
  }
}

Err textstyle_font_handle(TextStyle* s, FontHandle* out) {
  *out = 0;
  QB_TRY(find_record(s));
  return font_record_handle(s->font_record, out);
}

Err textstyle_font_at_scale(TextStyle* s, double scale, FontHandle* out) {
  *out = 0;
  QB_TRY(find_record(s));
  // Only the entry of the last scale is kept, so drawing repeatedly at one scale needs no new
  // search.
  if (!s->size_entry || s->size_entry->scale != scale) {
    if (s->size_entry) {
      SizeEntry* old = s->size_entry;
      // Unlinked before the release, so that a failure cannot lead to the same entry being
      // released a second time.
      s->size_entry = nullptr;
      QB_TRY(font_size_entry_release(s->font_record, old));
    }
    QB_TRY(font_size_entry_find(s->font_record, scale, &s->size_entry));
  }
  return font_size_entry_handle(s->font_record, s->size_entry, out);
}

Err textstyle_font_weight_flags(TextStyle* s) {
  QB_TRY(find_record(s));
  // kStyleMixed is cleared too, as the flags now describe the one font of the record.
  s->flags &= ~(kStyleBold | kStyleItalic | kStyleMixed);
  if (s->font_record->flags & kFontBold) s->flags |= kStyleBold;
  if (s->font_record->flags & kFontItalic) s->flags |= kStyleItalic;
  return Err();
}

Err textstyle_print_font_name(TextStyle* s, std::string* name) {
  QB_TRY(find_record(s));
  FontRecord* r = s->font_record;
  Err e;
  // The flag sits on the record, not the style, so its fonts are dropped once however many styles
  // print with it. A failure is returned, but the name is still filled in.
  if (!(r->flags & kFontReleasedForPrinting)) {
    e = font_record_drop_fonts(r);
    r->flags |= kFontReleasedForPrinting;
  }
  *name = (r->flags & kFontWithoutEncoding) ? fontname_without_encoding(r->name.c_str()) : r->name;
  return e;
}

Err textstyle_set_editor_style(TextStyle* s) {
  // Resets every value and overwrites the links, so the style must be new or released.
  QB_TRY(textstyle_copy(s, nullptr));
  QB_TRY(textstyle_release_fonts(s));
  const EditorFont& f = editor_font();
  QB_TRY(flex_set_string(&s->font_name, f.name.c_str()));
  s->x_size = f.x_size;
  s->y_size = f.y_size;
  // Mode 1 takes the editor's line spacing as it is, so the leading step only raises it to at
  // least 1 and derives the descent.
  s->spacing_mode = 1;
  s->spacing_value = f.line_spacing;
  textstyle_set_leading(s);
  s->flags |= kStyleFitHeight;
  return Err();
}
