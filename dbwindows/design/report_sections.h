// Report sections: a report layout is a chain of window records, the body
// at its head and the header, page header, page footer and footer hung on
// it, each stacked by a vertical offset (origin[1]) in the chain.
//
// Kinds live in the section bits of the flags word: 0x80000 header,
// 0x100000 page header, none the body, 0x200000 page footer, 0x400000
// footer (indexes 0 to 4).  Flag 0x8000 marks a record shown as a section
// window, 0x10000000 makes its dividers unreachable.  A section's top and
// bottom in chain coordinates are its box's plus its offset.
//
// Opening a section puts it above the nearest existing section of a later
// kind (one inch high) and moves everything from there down; closing moves
// what was below it up.  Heights never go below what the objects need (or
// a stored minimum); a height of 0 closes a section (never the body).
//
// The database view shows each section in a pane of its own: it registers
// hooks that create, delete and resize those panes.  Without hooks the
// records are changed alone.
//
// While the designer works, the chain is taken apart into a pane set
// (slots 0 header, 1 page header, 2 footer, 3 page footer, 4 a chain of all
// others) and put back in the same order and offsets.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

inline constexpr uint32_t kSectionBits = 0x780000;
inline constexpr uint32_t kSectionHeader = 0x80000;
inline constexpr uint32_t kSectionPageHeader = 0x100000;
inline constexpr uint32_t kSectionPageFooter = 0x200000;
inline constexpr uint32_t kSectionFooter = 0x400000;
inline constexpr uint32_t kSectionWindow = 0x8000;
inline constexpr uint32_t kSectionNoDividers = 0x10000000;
inline constexpr int32_t kSectionOpenHeight = 72000;   // one inch
inline constexpr int32_t kSectionBodyMargin = 36000;   // half an inch under the body's objects
inline constexpr int32_t kSectionClearMinimum = -9999;

enum SectionKind : int { kKindHeader = 0, kKindPageHeader = 1, kKindBody = 2, kKindPageFooter = 3, kKindFooter = 4 };

// The kind index of a flags word (-1 for two or more section bits); the
// title token of an index ("MHdr", "PHdr", "Body", "PFtr", "MFtr"), or "".
int section_kind_index(uint32_t flags);
const char* section_title(int index);
uint32_t section_kind_bits(int index);

// What the database view does for the sections' panes.
struct SectionHooks {
  Err (*create)(WindowRecord* head, WindowRecord* after, WindowRecord* section, const char* title) = nullptr;
  Err (*remove)(WindowRecord* head, WindowRecord* section) = nullptr;
  // A negative height only moves the pane (no redraw, no re-layout).
  Err (*move)(WindowRecord* head, WindowRecord* section, int32_t x, int32_t height, int flag) = nullptr;
};
void section_hooks_set(const SectionHooks& hooks);
const SectionHooks& section_hooks();

// The chain's head of a record.
WindowRecord* section_head(WindowRecord* record);
int32_t section_top(const WindowRecord* r);     // in chain coordinates
int32_t section_bottom(const WindowRecord* r);

// Adds a section of the kind (its bits); a window handle of 0 changes the
// records only.  An existing kind changes nothing.
Err section_open(WindowRecord* window, uint32_t kind_bits, uint32_t window_handle);
// Removes the section and moves what lay below it up.
Err section_close(WindowRecord* section, uint32_t window_handle);
// Sets the height: at least what the objects need (and, without `store`,
// the stored minimum); with `store` the height becomes the stored minimum,
// and -9999 clears it.  0 closes a section that is not the head.
Err section_set_height(WindowRecord* section, int32_t height, int store);

// A section window's top minus bottom; else its top minus its objects'
// lowest edge.
int32_t section_height(const WindowRecord* section);
// The height of the section of that kind index in the window's chain, 0
// when there is none.
int32_t window_pane_of_kind(WindowRecord* window, int kind);
// The height the section may take of a page of `total`, by kind; -1 for
// records that are no section.
int32_t section_free_height(WindowRecord* section, int32_t total);

// The section whose divider (bottom) is within reach of the pointer: y in
// layout units within the window, reach 16 OS units / zoom factor.
bool section_divider_at(WindowRecord* window, double zoom, int32_t y, WindowRecord** section_out);

// A divider drag: the head's bits 0x20000870 are saved and mode 0x20 set
// for its duration; the end sets the height to the section's top minus the
// grid-snapped pointer position plus the divider offset.
struct SectionDrag {
  WindowRecord* section = nullptr;
  int32_t offset = 0;  // divider minus pointer
  uint32_t saved_bits = 0;
  int32_t limits[2] = {};  // highest and lowest divider position, chain coordinates
};
// The highest (objects' lowest edge, or the top minus the stored minimum)
// and lowest (page-filling) divider positions for a page of `page_height`.
void section_drag_limits(WindowRecord* section, int32_t offset, int32_t page_height, int32_t limits[2]);
Err section_drag_start(SectionDrag* drag, WindowRecord* section, int32_t pointer_y, int32_t page_height,
                       uint32_t window_handle);
// `grid`: the layout's ten grid words (null: no snapping).  A cancelled
// drag only restores the mode.
Err section_drag_end(SectionDrag* drag, int32_t pointer_y, const int32_t* grid, bool cancelled,
                     uint32_t window_handle);
// y on the grid's nearest y division when the grid is locked (layout_grid.h).
int32_t section_grid_snap_y(const int32_t* grid, int32_t y);

// Sets every record's outline and work boxes for page view (or to its
// extent) and gives the chain's box: top 0, bottom minus the sum of the
// heights plus the room left (see the source).
void sections_fit_page(WindowRecord* head, bool paged, const int32_t page[4], const int32_t outline[4],
                       const int32_t work[4], int32_t result[4]);
void section_set_outline(WindowRecord* section, bool paged, const int32_t page[4], const int32_t outline[4],
                         const int32_t work[4]);

// Takes the chain apart into the pane set, and back.
void panes_unlink_by_kind(WindowRecord* head, WindowRecord* pane_set[5]);
void panes_relink_by_kind(WindowRecord* head, WindowRecord* pane_set[5]);

// Opens or closes the sections for the window-mode bits (installed into
// the window modes by sections_install).
void sections_install();

}  // namespace qb::dbwindows
