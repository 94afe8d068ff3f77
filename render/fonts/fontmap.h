// The font map: RISC OS font families ("Trinity") to host faces ("Nimbus
// Roman"), and style words ("Medium", "Bold", "Oblique") to a weight and an
// italic flag and back.
//
// Rows come from the profile section "Font Map" first, keys "1", "2", ...
// in order, each "face,family[,style words]" (the style words the family
// has, separated by spaces); a value "####" or a missing key ends the
// section, and a row without a face or a family is skipped.  Values are
// user text: they are read cut to 255 bytes and faces to 31.  When the
// profile has no such section the first load writes the default rows (the
// resource "FontMap").  Then come four built-in rows:
//     Courier New = Corpus, Arial = Homerton, Symbol = Sidney,
//     Times New Roman = Trinity.
// The map is loaded on first use and kept for the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FontMapRow {
  std::string face;    // the host face
  std::string family;  // the RISC OS family
  std::string styles;  // the style words the family has, "" for none
  bool has_styles = false;
};

enum class FontMapField { kFace, kFamily };

// The `result` field of the first row (profile rows, then built-in ones)
// whose `key` field equals `name` without regard to case, and the row; with
// no match `name` itself and null.
const FontMapRow* fontmap_lookup(const char* name, FontMapField key, FontMapField result, std::string* out);
// The face of a font string's family (or the family itself); `rest`, when
// given, gets the identifier's text after the family's ".".
std::string fontmap_ro_to_windows(const char* font_string, std::string* rest);

// The font description the host's fonts are made from, as the font
// dialogue knows it.
struct LogFont {
  int32_t height = 0;  // negative: the em height in pixels
  int32_t width = 0;
  int32_t escapement = 0;  // tenths of a degree
  int32_t weight = 0;      // 0 none given, 100 to 900
  uint8_t italic = 0;
  uint8_t charset = 1;
  // Bits 4-7: 0x20 a sans serif face, 0x30 a monospaced one.
  uint8_t pitch_and_family = 0;
  char face[32] = {};
};

// Choose flags of the font dialogue.
constexpr uint32_t kChooseNoFace = 0x80000, kChooseNoStyle = 0x100000, kChooseNoSize = 0x200000;

// Fills `lf` for a font string at `size` sixteenths of a point: the face,
// unless `no_style` the weight and italic of its style words, and the height
// -(size x dpi / 1152) rounded to nearest; dpi is the printer's while
// printing, the current device's (or 90) when `choose_flags` is asked for,
// else 90.  The choose flags say what the dialogue cannot show.
void fontmap_logfont(const char* font_string, bool no_style, int32_t size, LogFont* lf, uint32_t* choose_flags);
// The reverse, for the font dialogue's answer: the family of the face
// (unless kChooseNoFace) with the style words of its weight and italic
// flag (unless kChooseNoStyle), and both sizes (-1 with kChooseNoSize).
void fontmap_logfont_to_name(const LogFont& lf, uint32_t choose_flags, std::string* name, int32_t* x_size,
                             int32_t* y_size);
// `family` with the style words of weight 700 (bold) or 500 and the italic
// flag, chosen among the words the family has.
std::string fontmap_style_name(const char* family, bool bold, bool italic);
// The families of the map, each once (the first spelling), in the map's
// order.
std::vector<std::string> fontmap_families();
// The weight (0 when no word gives one) and italic flag of the style words
// of an identifier's rest ("Bold.Italic").
void fontmap_style_weight(const char* rest, int32_t* weight, bool* italic);

// Forgets the loaded map, so that the next use reads the profile again.
void fontmap_reload();
// Parses one "Font Map" value into a row; false for a row to skip.
bool fontmap_parse_row(const char* value, FontMapRow* row);
