// Frame borders: none (0), a thin one-pixel rectangle (1), or a decorative
// border drawn from a small Draw file of the program (any other value: a
// counted border record).
//
// The border list is the resource "BORDERLIST": lines "Display.Name,RESOURCE"
// ended by a line feed.  Records are kept sorted by display name without
// regard to case, and live for the whole run; a record's Draw file is loaded
// on first use and freed when its last reference goes.
//
// A border's Draw file: after any leading objects that are neither paths nor
// groups, exactly nine objects: 1 the centre (a group that may hold a text
// whose first four characters are the tiling codes of the top, right,
// bottom and left edges; missing codes count as "0"), 2 top-left corner, 3
// top edge, 4 top-right corner, 5 right edge, 6 bottom-right corner, 7
// bottom edge, 8 bottom-left corner, 9 left edge.  The centre's box stands
// for the box being bordered.  A tiling code "0" to "9" repeats the edge
// piece at its own length, rounding the count by that many tenths ("5":
// to the nearest); any other code stretches one piece along the edge.
// A file failing the check or the count is reported once ("ErBrdr") and
// then drawn as no border.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "render/drawfiles/drawfile_buffer.h"
#include "render/drawfiles/drawfile_format.h"

struct DynamicMenu;
struct RedrawBlock;

struct BorderDesc {
  uint32_t border = 0;
  int32_t inset = 0;  // millipoints: drawn this far outside the box
  double scale = 1.0;
};

inline constexpr uint32_t kBorderNone = 0, kBorderThin = 1;

// Copies `src` (or, without one, no border, inset 0, scale 1.0) and adds a
// reference.
void border_desc_copy(BorderDesc* dst, const BorderDesc* src);
// Drops the reference; the descriptor is left with no border.
void border_desc_release(BorderDesc* desc);
void shared_block_addref(uint32_t border);
// Drops one reference; at none the record's Draw file is freed.
void shared_block_release(uint32_t border);
uint32_t shared_block_refs(uint32_t border);

// Reads the border list (once).  "flex2" without memory.
Err border_list_load();
// The border of a name: "" none, "." thin, else the record of that display
// name (any letter case), or 0 when there is none.
uint32_t border_find(const char* name);
// "No border", "Thin border", or the display name.
const char* border_name(uint32_t border);
// Forgets the list and every record, so that the next use reads them again
// (tests: records that failed stay failed otherwise).
void border_list_reset();
// The records in display order (tests and tools): the count, and the n-th.
int border_count();
uint32_t border_at(int n);
// The resource name of a record.
const char* border_resource(uint32_t border);

// The Draw file of a decorative border, loaded (and checked, with a box for
// each problem) on first use; false when the border failed.
bool border_load(uint32_t border, const uint8_t** data, uint32_t* size);
// Whether the record's Draw file is in memory (tests).
bool border_loaded(uint32_t border);

// The border menu: mode 0 fills it (made on first use) with "No border",
// "Thin border" and every display name as a hierarchy split at the dots,
// the current border ticked; mode 2 deletes it.
Err border_menu(DynamicMenu** menu, uint32_t current, int mode);
// The border a selection of that menu names (indices per level, ended by a
// negative one).
uint32_t border_menu_decode(const int32_t* selection);

// Draws the border round `box` (caller's units: millipoints with
// `zoom` 1/400 give OS units), widened by the inset, at the window origin
// of the redraw block, clipped to its clip rectangle.  Thin borders are a
// one-pixel rectangle in `colour` (0xBBGGRR00); decorative ones are tinted
// by it (what the border draws in black comes out in `colour`; a colour
// whose three bytes are 255 keeps the border's own colours).
Err border_draw_round_box(const int32_t box[4], const BorderDesc& desc, uint32_t colour, double zoom,
                          const RedrawBlock& redraw);
// The nine pieces round `box` (Draw units of the output) at `scale` times
// the border's own: on the output (clip in Draw units, or null), or, with
// `out`, appended to that Draw file instead.
Err border_draw_path(DrawBuffer* out, const DrawBox& box, const BorderDesc& desc, uint32_t colour, double scale,
                     const DrawBox* clip);
// The box a border covers round `box` (millipoints).
void border_outer_box(const BorderDesc& desc, const int32_t box[4], int32_t out[4]);
// Reduces desc->scale so that the pieces beyond the centre fit in the gap
// between `inner` and `outer` on every side (never enlarges it).
void border_fit_scale(BorderDesc* desc, const int32_t inner[4], const int32_t outer[4]);

// The tile count of an edge of length `length` for a piece of design length
// `piece` at scale `scale` and tiling code `code`; 0 draws nothing.
int32_t border_tile_count(double length, double piece, double scale, char code);
