// Layout transfer data: the one byte format in which layout objects travel
// (copy, cut, paste, drags, the clipboard as kind 0x42F80) and in which
// every layout is stored in a database.  It is therefore part of the
// database file format: a stored layout read as a whole copy and written
// again gives the same bytes.
//
// Format.  A sequence of blocks, each on a 4-byte boundary, all words
// little-endian 32-bit; every block starts {tag, length}, the length from
// the tag to the next block, a multiple of 4.  Readers skip tags they do not
// know.  Blocks with raw data (0x1006, 0x1007) have a third word, the data
// length; the data follows at 12 with 1 to 4 zero bytes after it, and the
// block length is (data length + 16) rounded down to a multiple of 4.
//
//   0x1000 window (68): 8 box of the copied objects; 24 origin words; 40 the
//          record's box; 56 flags & 0x7CA800; 60 background; 64 id of the
//          first object (input order in a whole copy, else drawing order).
//   0x1001 object: 8 id; 12 next id; 16 partner id; 20 field id; 24 flags
//          less 0x1; 28 box; 44 value type; 48 value offset (60; below 57:
//          an old block without the style word); 52 value length; 56 style
//          number; then the value, the field name with its NUL, zero padding.
//   0x1002 style: 8.. the first 23 words of the TextStyle, with 12 the font
//          name's offset (108), 76 the border name's offset, 84 the high and
//          88 the low word of the border scale (an IEEE double), 92 and 96
//          zero; 100 the length before padding; 104 the style index (-1 an
//          object's own, 0 to 4 a slot).  A font-name offset below 108 is an
//          old block without the index.  A name whose offset is at or past
//          the length word is absent; the border name is "." for the thin
//          border.
//   0x1003 field description (32 + texts): 8 kind; 12 flags & 0x8FFFFF5F;
//          16, 20, 24 offsets of three texts; 28 their end.
//   0x1004 field reference (24): four id words.
//   0x1005 style tail (28): the five picture words of the style before it;
//          absent means 0, 0, 100000, 100000, 0x344.
//   0x1006 object text, 0x1007 action: raw data blocks.
//   0x1012 database (12 + name): 8 table number; 12 the database's name.
//   0x1015 sub-view (24 + nested): 8.. four SubView words; 24 the portal's
//          chain as nested data of a whole copy.
//
// Invariants the reader checks before it changes anything (a failure is
// "BadLayData" and the target is left as it was): every block's length is
// at least 8, a multiple of 4 and inside the data, and at least its header;
// values, names and texts lie inside their block and names are terminated
// inside it; offsets of the style and field description blocks are in
// order; sub-views nest at most 32 deep.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }
struct DatabaseCatalogue;
struct TableDesc;

namespace qb::dbwindows {

inline constexpr int32_t kLayoutDataKind = 0x42F80;

enum : uint32_t {
  kTagWindow = 0x1000,
  kTagObject = 0x1001,
  kTagStyle = 0x1002,
  kTagFieldDesc = 0x1003,
  kTagFieldRef = 0x1004,
  kTagStyleTail = 0x1005,
  kTagText = 0x1006,
  kTagAction = 0x1007,
  kTagDatabase = 0x1012,
  kTagSubView = 0x1015,
};

inline constexpr uint32_t kWindowBlockFlags = 0x7CA800;
inline constexpr int kMaxSubViewDepth = 32;

// Writer options.
enum : uint32_t {
  kCopyWhole = 0x1,
  kCopyObjects = 0x2,
};

// Reader options (dbwin_drop_layout).
enum : uint32_t {
  kDropWhole = 0x1,
  kDropObjects = 0x2,  // with the objects (as a whole layout is read)
  kDropRebind = 0x4,
  kDropByUser = 0x8,
};

// --- Writing ------------------------------------------------------------------------

// The objects whose flags satisfy ((flags ^ value) & mask) == 0 (and, with
// bit 0x1 in the value, the selected ones) as transfer data in `out`.  With
// nothing chosen and no whole copy, *written is false and `out` untouched.
Err layout_data_write(WindowRecord* chain, uint32_t mask, uint32_t value, int32_t dx, int32_t dy,
                      uint32_t options, const char* base_path, std::string* out, bool* written);
// The same into the paste buffer (kind 0x42F80); on an error the paste
// buffer is emptied.
Err layout_copy_to_pastebuf(WindowRecord* chain, uint32_t mask, uint32_t value, int32_t dx, int32_t dy,
                            uint32_t options, const char* base_path, bool* written = nullptr);
// The selection into the paste buffer and onto the clipboard, where a
// paste (this program's or another's) finds it.  Nothing selected leaves
// both alone.
Err layout_copy_selection(WindowRecord* chain);
// Copies the selection, then removes it (fields kept).
Err layout_cut(WindowRecord* chain);
// A whole layout as the catalogue stores it: every object, the head's box
// for the duration set to `box`, else kept as it is when it has an extent
// (the form's area, as opened again), else set to the objects' extent.
Err layout_write_stored(WindowRecord* chain, const int32_t* box, uint32_t options, const char* base_path,
                        std::string* out);

// --- Reading ------------------------------------------------------------------------

// Checks the whole data (nested sub-views included) without building
// anything: "BadLayData" at the first fault.
Err layout_data_check(const uint8_t* data, size_t length);
// Places transfer data into the target chain (see the .cpp): objects moved
// by (dx, dy), fields bound, links resolved among the new objects.
Err dbwin_drop_layout(WindowRecord* target, int32_t dx, int32_t dy, const uint8_t* data, size_t length,
                      uint32_t options, const char* base_path);
// The box of the first window block; false when there is none.
bool layout_block_box(const uint8_t* data, size_t length, int32_t box[4]);
// Places the paste buffer's layout data with its top-left corner at (x, y).
Err layout_paste_at(WindowRecord* target, int32_t x, int32_t y);

// Re-binding fields by name (option 4) needs the fields of the data's table
// in the target's layout: the record views join that table into the
// window's layout (null answer: the join is not needed, as until they
// install it).  An error means the fields stay unbound by name.
// After a copy that is not whole, the record views re-find the frames of
// the layout's fields and rebuild the captions of the design view (null:
// nothing to do); an error of the captions is returned.
struct LayoutDataCalls {
  Err (*join_table)(WindowRecord* target, DatabaseCatalogue* database, int32_t table) = nullptr;
  void (*find_frames)(WindowRecord* head) = nullptr;
  Err (*make_captions)(WindowRecord* head) = nullptr;
};
LayoutDataCalls& layout_data_calls();

// --- The paste buffer and the fields named in data ----------------------------------

// Loads the clipboard's layout data into the paste buffer and puts the
// window into paste placement (mode 0x40), so that the next click places
// it; other data beeps.  A layout that may not be modified: "BadLay".
Err layout_paste_request(WindowRecord* window);
// For every object block (nested ones too) with a field id, the field of
// that id in the list gets its flags updated.  Damaged data: "BadLayData".
Err layout_fields_set_flags(TableDesc* list, const uint8_t* data, size_t length, uint32_t bits, uint32_t mask);
// Whether an object block holds an indirect value (0x42F86) whose name
// begins with "." (relative to the database file).
bool layout_data_has_relative_key(const uint8_t* data, size_t length);

}  // namespace qb::dbwindows
