// The layout object model: window records, layout objects, their frames and
// the portals (sub-views) that nest one window chain inside a frame.
//
// A layout is shown in a chain of `WindowRecord`s (the sections of one
// layout window, linked through `next`, each knowing its `head`).  Every
// record holds two singly linked lists of the same `LayoutObject`s: the
// drawing order (`objects` / `next`, back to front) and the input order
// (`input_objects` / `next_input`, the order of the caret).  Each object
// owns one `LayoutFrame`; a frame of display kind 5 shows a `SubView` whose
// child chain is a further window tree below the object.
//
// Every record, object and frame is a C++ object at a stable address.  No
// address is ever written into stored data: each object has a 32-bit id,
// unique among the live objects of the process, which the transfer data
// carries and links are matched by.  The operations on chains (building,
// copying, adding and removing objects, deleting) belong to the database
// windows (dbwindows/views/window_chain.h); this module keeps the records, the
// frames, the walks and the hit test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/base/error.h"
#include "render/fonts/textstyle.h"
#include "layouts/layer.h"

struct FieldDesc;
struct TableDesc;
struct RecordBuffer;
struct DatabaseCatalogue;

namespace qb::layouts {

struct MouseAction;
struct LayoutObject;
struct LayoutFrame;
struct SubView;

// Display kinds of a frame (the first word of its style).
enum : uint32_t {
  kKindText = 0,
  kKindPicture = 1,
  kKindBoolean = 2,
  kKindFileIcon = 3,
  kKindInvisible = 4,
  kKindPortal = 5,
  kKindEditorText = 6,
};

// Object flag bits.
enum : uint32_t {
  kObjSelected = 0x1,
  kObjLive = 0x2,
  kObjBackgroundSame = 0x10,
  kObjBackgroundKnown = 0x20,
  kObjNoInput = 0x40,
  kObjNoOutput = 0x80,
  kObjHidden = 0x10000,
  kObjOwnField = 0x20000,
  kObjChanged = 0x80000,
  kObjInputAlways = 0x100000,
  kObjSummary = 0x1000000,
  kObjEditChanged = 0x4000000,
};

// Window mode bits of a record's flags that this module reads.
enum : uint32_t {
  kWinNoPortalHits = 0x18,  // a record with either never answers a portal object
};

// The opaque handle under which the catalogue keeps a shown layout's chain
// (catalogue/layouts/layout_entry.h); a chain's head record is one.
struct WindowChain {};

struct WindowRecord : WindowChain {
  WindowRecord();
  ~WindowRecord();
  WindowRecord(const WindowRecord&) = delete;
  WindowRecord& operator=(const WindowRecord&) = delete;

  WindowRecord* next = nullptr;
  WindowRecord* head = nullptr;
  uint32_t background = 0xFFFFFF00;
  int32_t box[4] = {};
  int32_t box_b[4] = {};  // the page (outline) box of a section
  int32_t box_c[4] = {};  // the content (work-area) box of a section
  // The repeat (column) count and the section's stored minimum height.
  int32_t model_words[2] = {1, 0};
  LayoutObject* objects = nullptr;
  LayoutObject* input_objects = nullptr;
  uint32_t flags = 0x881;
  // Set when a whole copy is pasted into the record: -1 and the new flags.
  int32_t paste_words[2] = {-1, -1};
  TableDesc* fields = nullptr;    // borrowed: the layout's field list
  void* style_block = nullptr;    // borrowed: the catalogue's style block
  int32_t pointer = 27;
  // The view-state block: origin x, y (millipoints added before scaling)
  // and offset x, y (OS units subtracted after scaling).
  int32_t origin[4] = {};
  TextStyle styles[5];
  RecordBuffer* record_buffer = nullptr;
  MouseAction* action = nullptr;
  DatabaseCatalogue* database = nullptr;
  SubView* parent = nullptr;
};

// What one window keeps of a portal while it shows related records (see
// SubView below): each window on a layout scrolls the portal and picks
// its row on its own.  Never stored.
struct PortalWindowState {
  int32_t current = -7;
  int32_t scroll[2] = {};
  int32_t adding = 0;
  int32_t edited[2] = {-1, -1};
  std::vector<std::string> row_ids, row_images;
  std::string owner_id;
  bool rows_known = false;
  // The window's notice run over the rows (recordviews/portals/portal_run.h).
  std::shared_ptr<void> notice_run;
};

// A portal: four words that belong to the record views, the frame that
// shows it and the child chain of related records.
struct SubView {
  int32_t words[4] = {};
  LayoutFrame* frame = nullptr;
  WindowRecord* child = nullptr;
  // Several windows may show one layout and so one portal.  The fields
  // below (current row to rows_known) are the state of the window
  // `window` (a database window, opaque here; null before any); `others`
  // keeps the state of each other window that showed the portal, swapped
  // in when that window draws or works with it (recordviews/portals/portal_windows.h).
  const void* window = nullptr;
  std::vector<std::pair<const void*, PortalWindowState>> others;
  // What the record views keep while the portal shows related records:
  // the current one's index (-7 for none) and the scroll offsets in
  // millipoints.  Never stored.
  int32_t current = -7;
  int32_t scroll[2] = {};
  // 1 while a new related record is entered in the blank row after the
  // last (the current index is then the record count).
  int32_t adding = 0;
  // Where typing into the current row began: the positions of the record
  // the window showed and of the related record (-1 while adding), so that
  // a value is stored into the record it was typed into or not at all.
  int32_t edited[2] = {-1, -1};
  // The record cursor last loaded into a copy of the layout (list rows,
  // pages): the rows of that record are the ones a copy paints.
  void* source = nullptr;
  // The related records as the record views last took them (each one's
  // identity and image, in the portal's order) and the identity of the
  // record they belong to; `rows_known` false until taken.  Change
  // notices are worked out against them.  Never stored.
  std::vector<std::string> row_ids, row_images;
  std::string owner_id;
  bool rows_known = false;
  // What tells the record views of changes among those rows without
  // reading them again (recordviews/portals/portal_run.h); opaque here.
  std::shared_ptr<void> notice_run;
};

// One entry of a frame's line table (layouts/frames/frame_text.h).  Skip and cut
// are the characters of a control code's expansion shown on the line before
// and after this one; they are kept wider than a byte.
struct FrameLine {
  int32_t start = -1, end = -1;  // value offsets: first byte, just past the last shown
  int32_t width = 0;             // millipoints
  int32_t spaces = 0;            // split characters; 0 when broken inside a word
  int32_t y = 0;                 // baseline, millipoints below the text box top (negative)
  uint32_t flags = 0x1;
  int32_t skip = 0, cut = 0;
};
enum : uint32_t { kLineUnset = 0x1, kLineChanged = 0x2, kLineContinues = 0x4, kLineClosing = 0x10 };

// Reports a frame's new value or box for frames without an object (dialogue
// fields): the handle, 0 or the new box, and the window.
using FrameStoreCallback = Err (*)(void* handle, const int32_t* box, uint32_t window);

struct FramePictureCache;  // layouts/frames/frame_picture_cache.h

struct LayoutFrame {
  LayoutFrame() = default;
  LayoutFrame(const LayoutFrame&) = delete;
  LayoutFrame& operator=(const LayoutFrame&) = delete;

  LayoutObject* owner = nullptr;
  int32_t box[4] = {};
  int32_t inner[4] = {};
  TextStyle style;
  int32_t line_count = 1;
  std::string text;  // the value bytes (a std::string stays NUL-terminated)
  int32_t caret[4] = {};
  int32_t selection[4] = {-1, 0, -1, 0};
  int32_t painted_selection = 0;
  int32_t scroll[2] = {};
  int32_t value_type = 0xFFF;
  int32_t film_state = 1;
  // The picture made from the value where it needs converting (a Windows
  // metafile, a film's frame); made again when the value changes.
  std::shared_ptr<FramePictureCache> picture;
  SubView* subview = nullptr;
  // The size the value's block would have (layouts/frames/frame_text.h).
  int32_t text_capacity = 0;
  // The line table of a text frame: `line_total` laid-out lines, then the
  // closing entry.  Empty for other kinds.
  std::vector<FrameLine> lines;
  int32_t line_total = 0;
  // Non-text frames: 0 painted, 1 repaint over a filled background, 2
  // repaint without filling.
  int32_t repaint_state = 1;
  FrameStoreCallback store_callback = nullptr;
  void* store_handle = nullptr;
  // The field text editor's flags: 1 trailing blanks go on leaving (an
  // emptied object goes with them), 2 Return always types a line end.
  uint32_t edit_flags = 0;
};

struct LayoutObject {
  LayoutObject() = default;
  LayoutObject(const LayoutObject&) = delete;
  LayoutObject& operator=(const LayoutObject&) = delete;

  WindowRecord* owner = nullptr;
  LayoutObject* next = nullptr;
  LayoutObject* next_input = nullptr;
  LayoutObject* partner = nullptr;
  uint32_t id = 0;
  uint32_t field_id = 0;
  std::string field_name;  // the bound field's stored name; empty for none
  FieldDesc* field = nullptr;
  uint32_t flags = 0;
  LayoutFrame* frame = nullptr;
  int32_t box[4] = {};
  int32_t extent[4] = {};
  int32_t style_number = -1;
  bool has_text = false;  // `text` is carried by the transfer data
  std::string text;
  MouseAction* actions = nullptr;
  void* query_block = nullptr;
};

// Layout coordinates come from outside data: sums saturate at the 32-bit
// range instead of overflowing.
inline int32_t add32(int64_t a, int64_t b) {
  const int64_t v = a + b;
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}
// The same for a value worked out in 64 bits.
inline int32_t saturate32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// --- Object ids -------------------------------------------------------------------

// A fresh id, or `wanted` when no live object has it (and it is not 0).
uint32_t layout_id_claim(uint32_t wanted);
void layout_id_release(uint32_t id);
bool layout_id_live(uint32_t id);

// --- Globals that point at frames and records --------------------------------------

// The one caret, edit, focus and drag frame of the program and the records
// that dialogues and the pointer work on.  Freeing a frame or a record clears
// every one of these that points at it.
struct LayoutFocus {
  LayoutFrame* caret_frame = nullptr;
  WindowRecord* caret_window = nullptr;
  LayoutFrame* edit_frame = nullptr;
  WindowRecord* edit_window = nullptr;
  LayoutFrame* focus_frame = nullptr;
  LayoutFrame* drag_frame = nullptr;
  LayoutFrame* selected_frame = nullptr;       // the selected frame of the selection owner
  WindowRecord* selection_owner = nullptr;
  WindowRecord* pointer_window = nullptr;      // the record under the pointer
  WindowRecord* border_dialogue_window = nullptr;
  WindowRecord* picture_dialogue_window = nullptr;
};
LayoutFocus& layout_focus();
// True when any global above points at the frame or the record.
bool layout_focus_mentions(const void* frame_or_record);

// --- Frames -------------------------------------------------------------------------

// A new frame: a copy of the style (none: the default), box and inner box,
// line count, and the value.  On an error nothing is left and *out is null.
Err frame_new(LayoutFrame** out, LayoutObject* owner, const TextStyle* style, const int32_t box[4],
              int32_t value_type, const char* value, long length);
// Stores the value (null `value`: only the length changes), resets caret
// and selection and lays the text out again (layouts/frames/frame_text.h).
Err frame_set_text(LayoutFrame* frame, int32_t value_type, const char* value, long length, uint32_t window = 0);
// Clears the globals that point at it, frees the sub-view and the style, and
// the frame; returns the first error, starting with `pending`.
Err frame_free(LayoutFrame* frame, Err pending);
// Moves a frame: box, inner box, line count; its portal moves with it.
void frame_set_box(LayoutFrame* frame, const int32_t box[4]);
// Stores the display kind only (reading a layout); the full change, which
// clears the value and resizes the frame, is in layouts/frame_picture.h.
void frame_set_kind(LayoutFrame* frame, uint32_t kind);
inline bool frame_contains(const LayoutFrame* f, int32_t x, int32_t y) {
  return f->box[0] <= x && x < f->box[2] && f->box[1] <= y && y < f->box[3];
}
inline LayoutObject* frame_owner(const LayoutFrame* f) { return f ? f->owner : nullptr; }
// The window record of a frame's object, or null.
inline WindowRecord* frame_record(const LayoutFrame* f) { return f->owner ? f->owner->owner : nullptr; }
inline TextStyle* frame_style(LayoutFrame* f) { return &f->style; }

// A new sub-view for the frame with an empty child chain of one record.
Err subview_new(SubView** out, LayoutFrame* frame);
// Frees the child chain through the chain deleter that the database windows
// install, and the sub-view.
Err subview_free(SubView* subview, Err pending);
// Called with each sub-view just before it is freed: whatever keeps a
// sub-view beyond its frame (the portal settings dialogue) lets it go, so
// that nothing acts later on a portal that was deleted.  Null: none.
void layout_set_subview_release_hook(void (*hook)(const SubView* subview));
// The chain deleter: the database windows' delete of a whole chain.
using ChainDeleter = Err (*)(WindowRecord* chain, Err pending);
void layout_set_chain_deleter(ChainDeleter deleter);
bool layout_set_chain_deleter_installed();  // something is installed (the start-up check)
Err layout_delete_chain(WindowRecord* chain, Err pending);

// --- Objects ------------------------------------------------------------------------

// A new object of the record: a fresh id, no links.  The frame is the
// caller's to make.
Err layout_object_alloc(LayoutObject** out, WindowRecord* owner);
// Frees the frame, the action, the query block, the name and the object,
// passing the first error on; releases the id.
Err layout_object_free(LayoutObject* object, Err pending);
// The painted extent from the box and the frame's border.
void layout_object_compute_extent(LayoutObject* object);

inline WindowRecord* layout_object_owner(const LayoutObject* o) { return o ? o->owner : nullptr; }
inline uint32_t layout_object_flags(const LayoutObject* o) { return o->flags; }
inline bool layout_object_is_live(const LayoutObject* o) { return !o || (o->flags & kObjLive); }
// The selected state as the designer counts it.
inline bool layout_object_is_selected(const LayoutObject* o) {
  return (o->flags & kObjSelected) && !(o->flags & kObjHidden);
}
int32_t layout_object_limit(const LayoutObject* object, int32_t n);
int32_t* layout_object_box(int32_t out[4], const WindowRecord* record);
inline void layout_record_set_box(WindowRecord* r, const int32_t box[4]) {
  for (int i = 0; i < 4; ++i) r->box[i] = box[i];
}
void layout_object_set_extent(WindowRecord* record, const int32_t box[4], int32_t columns);

// The program's count of changes to layout geometry: objects made or freed,
// boxes, flags, record extents and view-state words.  Caches of layout
// geometry (the snapping edge index) are valid while it stays the same.
// Code that writes an object's box or flags directly, not through the
// operations here, calls layout_note_change.
uint64_t layout_change_count();
void layout_note_change();

// Marks the layout of the record's head changed: nothing when the head is
// in entry or marking mode (any of 0x404) or already marked (0x80);
// otherwise 0x80 is set and the change hook called with code 1.
Err layout_object_mark_changed(WindowRecord* record, uint32_t window = 0);
// Tells the designer that the selection changed (the change hook with code
// 8), unless the record is marking or editing text (any of 0x408).
Err dbwin_signal_selection(WindowRecord* record, uint32_t window = 0);

// --- Sub-views and the window tree ----------------------------------------------------

inline SubView* object_subview(const LayoutObject* o) { return o && o->frame ? o->frame->subview : nullptr; }
inline WindowRecord* object_subview_window(const LayoutObject* o) {
  SubView* s = object_subview(o);
  return s ? s->child : nullptr;
}
inline WindowRecord* subview_window(const SubView* s) { return s ? s->child : nullptr; }
inline LayoutFrame* subview_frame(const SubView* s) { return s ? s->frame : nullptr; }
// The record that holds the portal showing this record's chain, or null.
WindowRecord* record_parent_record(const WindowRecord* record);
WindowRecord* view_root(WindowRecord* record);
bool view_is_ancestor(const WindowRecord* first, const WindowRecord* second);
// The head record of the top-level chain above the record.
WindowRecord* layout_object_record(WindowRecord* record);

// --- Walks ------------------------------------------------------------------------------

LayoutObject* objlist_first(const WindowRecord* record);
LayoutObject* objlist_next(const LayoutObject* object);
LayoutObject* objlist_next_skip_selected(const LayoutObject* object);
LayoutObject* objlist_first_b(const WindowRecord* record);
LayoutObject* objlist_next_b(const LayoutObject* object);
WindowRecord* dbwin_next_subview_window(const WindowRecord* record);
LayoutObject* layout_order_first(WindowRecord* record, bool local, bool backwards);
LayoutObject* layout_order_next(LayoutObject* object, bool local, bool backwards);
// The predecessor of `target` in input order (the last object for null).
LayoutObject* layout_order_prev(WindowRecord* record, LayoutObject* target, bool local);

// --- Hit test ---------------------------------------------------------------------------

// The topmost object under (x, y): first a selected one whose flags match
// (flags & (mask|1)) == (value|1), then any that matches (flags & mask) ==
// value or shows a portal.  Null when none.  A point on a portal's row
// gives the portal: its own click handler finds the row and the row's
// frame (recordviews/portals/portal_rows.h).
LayoutObject* layout_hit_object(WindowRecord* chain, int32_t x, int32_t y, uint32_t value, uint32_t mask);

// The bounding box of the boxes of the objects of the chain whose flags
// satisfy ((flags ^ value) & mask) == 0, and of the same inside the portals
// of the other objects; an empty box (x0 > x1) when none.
void layout_frames_bbox(const WindowRecord* chain, uint32_t mask, uint32_t value, int32_t out[4]);
inline bool layout_box_empty(const int32_t b[4]) { return b[0] > b[2] || b[1] > b[3]; }

// Whether the object names a field that it is not bound to: a frame of the
// layout whose field the list shown lacks (a query that does not select
// it).  Such a frame has no value in the record shown, so it shows nothing
// and takes no typing.
bool layout_object_names_unbound_field(const LayoutObject* object);

}  // namespace qb::layouts
