// A field map as the user edits it: rows of a source and a destination
// field (either side may be empty), which entries of each column are
// selected, the map's options and its name and saved-import id.
//
// A map is built from the merge's own pairing (merge_pair_fields: full
// pairs first, then rows with one side), followed by as many empty rows as
// there are full pairs, room to pair by hand; or from a saved import's
// pairs by field id (a field the table no longer has leaves its side
// empty).  Each side shows "%d. %s": its 1-based number among the usable
// fields of its table, then its name.
//
// Fields that cannot take part (a source field not marked for merging, a
// destination field not marked or a Formula field; the record identifier
// is never shown) follow on rows of their own, by name alone, flagged
// excluded: the window shades such rows, they cannot be selected, moving
// entries passes them by, and they give no pair.
//
// Moving: the selected entries of one column go, in their order, so that
// the first of them lands on the row given (or as low as they fit), the
// other entries keeping their order around them; the column keeps its
// length.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/base/error.h"
#include "transfer/record_merge.h"
#include "transfer/layer.h"

struct TableDesc;
struct FieldDesc;

namespace qb::transfer {

struct SavedImport;

// Options word bits beyond those of record_merge.h.
inline constexpr uint32_t kMapKeepIds = 1u << 0;
inline constexpr uint32_t kMapEdited = 1u << 3;

struct FieldMapSide {
  FieldDesc* field = nullptr;  // null: an empty entry
  std::string text;            // "%d. %s", "" when empty
  bool selected = false;
  bool excluded = false;       // a field that cannot take part
};

struct FieldMap {
  TableDesc* source = nullptr;
  TableDesc* destination = nullptr;
  uint32_t flags = 0;    // merge flags
  uint32_t options = 0;  // kMapKeepIds, kMapMatchKey, kMapAddIfNotFound, kMapEdited
  std::string name;      // as typed
  std::string saved_name;
  int32_t saved_id = 0;  // 0: never saved
  // Column 0 the sources, column 1 the destinations; both as long as `rows`.
  std::vector<FieldMapSide> column[2];
  size_t rows() const { return column[0].size(); }
};

// Builds the map of two tables by the merge's pairing ("BadMrg3" and the
// other refusals of merge_pair_fields).  Options start at 5 without merge
// flag bit 0, else 4.
Err fieldmap_build(TableDesc* source, TableDesc* destination, uint32_t flags, FieldMap* out);
// The same rows from a saved import's pairs; name, id and options taken.
Err fieldmap_build_saved(TableDesc* source, TableDesc* destination, uint32_t flags, const SavedImport& saved,
                         FieldMap* out);

// The full pairs by field id, in row order, as MergeSettings takes them.
std::vector<std::pair<int32_t, int32_t>> fieldmap_pairs(const FieldMap& map);
// The full pairs as fields (for merge_check_types).
std::vector<MergePair> fieldmap_field_pairs(const FieldMap& map);

// "Add if not found" for fields: each usable source field (not a Formula)
// on a row without a destination gets a new stored field of the
// destination table of its name and type, unless the table has a field of
// that name already, and the row is paired with it.  The fields made go
// to *added (their table's catalogue is to be marked changed).  Nothing
// without the option.
Err fieldmap_add_missing_fields(FieldMap* map, std::vector<FieldDesc*>* added);
// Takes back what fieldmap_add_missing_fields made when the merge they were
// made for did not take place (cancelled, refused, stopped or failed, its
// records taken back): each field leaves its table again, holding no value
// of any stored record, and its row has no destination.
Err fieldmap_take_back_fields(FieldMap* map, const std::vector<FieldDesc*>& added);

// Selection: only that entry, or that entry toggled.
void fieldmap_select_only(FieldMap* map, int column, size_t row);
void fieldmap_toggle(FieldMap* map, int column, size_t row);
// Whether the row holds a field that cannot take part (it is shaded).
bool fieldmap_row_excluded(const FieldMap& map, size_t row);
// Moves the selected entries of the column to `row` as described above;
// false when nothing is selected there or nothing would change.
bool fieldmap_move_selected(FieldMap* map, int column, size_t row);

// The title: "RmTitle1" with the saved name, else "RmTitle2"; " *" while
// edited.
std::string fieldmap_title(const FieldMap& map);
// Whether the map still differs from what was saved (edited, or never
// saved).
bool fieldmap_needs_save(const FieldMap& map);
// The saved import the map stands for (its name, tables, options without
// the edited bit, and pairs); the path is the caller's.
SavedImport fieldmap_to_saved(const FieldMap& map, const std::string& source_path);

}  // namespace qb::transfer
