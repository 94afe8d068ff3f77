/*
 * Builds the two-column field map of an import and carries out the user's edits on it.
 * merge_pair_fields decides which fields can take part; the builders turn its pairs, or a saved
 * import's ids, into rows, add empty rows for pairing by hand, and put the excluded fields last. A
 * row is nothing but the same index in both columns, so they must keep equal lengths, and moving
 * entries within one column is what re-pairs fields. The map borrows its FieldDesc pointers from
 * the two tables. Before a merge, missing destination fields can be created, and they are taken
 * back if it does not happen.
 */
#include "transfer/field_map.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "fields/field_desc.h"
#include "fields/field_remove.h"
#include "fields/summary_describe.h"
#include "sql/symbols/sqlcol_fields.h"
#include "catalogue/tables/table_list.h"
#include "host/text/messages.h"
#include "transfer/saved_imports.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

// The usable fields of each side, in field order: what the merge's own
// pairing lists (every usable field appears in it once).
void usable_sides(TableDesc* source, TableDesc* destination, const std::vector<MergePair>& pairs,
                  std::vector<FieldDesc*> usable[2]) {
  // Index 0 is the source and 1 the destination, as in FieldMap::column, so one column number
  // picks the table, the side of a pair and the usable list.
  TableDesc* tables[2] = {source, destination};
  for (int c = 0; c < 2; ++c) {
    for (FieldDesc* f = field_first(tables[c]); f; f = f->next) {
      // Walking the table and searching the pairs gives table order, which the pairs do not have.
      // With fields A, B, C and pairs (B, x), (A, none), the result is A, B: A is numbered 1
      // although its row comes second.
      const bool listed = std::any_of(pairs.begin(), pairs.end(), [&](const MergePair& p) {
        return (c == 0 ? p.source : p.destination) == f;
      });
      if (listed) usable[c].push_back(f);
    }
  }
}

// The number belongs to the field and not to its row, so it stays the same when the entry moves.
// The name is cut at 64 bytes, which with the number always fits the buffer.
std::string side_text(const std::vector<FieldDesc*>& usable, FieldDesc* f) {
  if (!f) return std::string();
  const auto at = std::find(usable.begin(), usable.end(), f);
  const int number = at == usable.end() ? 0 : int(at - usable.begin()) + 1;
  const char* name = field_name(f);
  char text[96];
  std::snprintf(text, sizeof text, "%d. %.64s", number, name ? name : "");
  return text;
}

// Both columns are rebuilt together, one entry each per pair, which gives them equal length. An
// empty pair becomes two empty entries.
void fill(FieldMap* map, const std::vector<MergePair>& rows, const std::vector<FieldDesc*> usable[2]) {
  for (int c = 0; c < 2; ++c) map->column[c].clear();
  for (const MergePair& p : rows) {
    map->column[0].push_back({p.source, side_text(usable[0], p.source), false});
    map->column[1].push_back({p.destination, side_text(usable[1], p.destination), false});
  }
}

// The fields that cannot take part follow, paired row by row as they come,
// by name alone.
void add_excluded(FieldMap* map, const std::vector<FieldDesc*> usable[2]) {
  TableDesc* tables[2] = {map->source, map->destination};
  std::vector<FieldDesc*> excluded[2];
  for (int c = 0; c < 2; ++c)
    for (FieldDesc* f = field_first(tables[c]); f; f = f->next)
      if (!(f->flags & kFieldSurrogate) && std::find(usable[c].begin(), usable[c].end(), f) == usable[c].end())
        excluded[c].push_back(f);
  // The longer list sets the number of rows, and the shorter side is filled with empty entries
  // that are not flagged. Three excluded sources and one excluded destination make three rows, the
  // last two flagged on the source side alone, so a row has to be tested on both sides.
  const size_t rows = std::max(excluded[0].size(), excluded[1].size());
  for (size_t r = 0; r < rows; ++r)
    for (int c = 0; c < 2; ++c) {
      FieldMapSide side;
      if (r < excluded[c].size()) {
        side.field = excluded[c][r];
        const char* name = field_name(side.field);
        side.text = name ? name : "";
        side.excluded = true;
      }
      map->column[c].push_back(side);
    }
}

// Room to pair by hand: one empty row per full pair.
void add_room(std::vector<MergePair>* rows) {
  // Three full pairs and two half rows, for example, grow from five rows to eight.
  const auto full = std::count_if(rows->begin(), rows->end(),
                                  [](const MergePair& p) { return p.source && p.destination; });
  rows->insert(rows->end(), size_t(full), MergePair{});
}

}  // namespace

Err fieldmap_build(TableDesc* source, TableDesc* destination, uint32_t flags, FieldMap* out) {
  std::vector<MergePair> pairs;
  // *out is reset only after the pairing has succeeded, so a refusal leaves the caller's map as it
  // was.
  QB_TRY(merge_pair_fields(source, destination, flags, &pairs));
  std::vector<FieldDesc*> usable[2];
  usable_sides(source, destination, pairs, usable);
  add_room(&pairs);
  *out = FieldMap();
  out->source = source;
  out->destination = destination;
  out->flags = flags;
  // The two words run opposite ways: kMapKeepIds is set when kMergeKeepIds is absent.
  out->options = (flags & kMergeKeepIds) ? kMapAddIfNotFound : (kMapKeepIds | kMapAddIfNotFound);
  fill(out, pairs, usable);
  // Must follow fill, which clears the columns.
  add_excluded(out, usable);
  return Err();
}

Err fieldmap_build_saved(TableDesc* source, TableDesc* destination, uint32_t flags, const SavedImport& saved,
                         FieldMap* out) {
  std::vector<MergePair> pairs;
  // The pairing is used here for its refusals and to learn which fields are usable; its pairs
  // themselves are not taken over.
  QB_TRY(merge_pair_fields(source, destination, flags, &pairs));
  std::vector<FieldDesc*> usable[2];
  usable_sides(source, destination, pairs, usable);
  // The saved pairs first; every usable field the saved map leaves out
  // follows on a row of its own.
  std::vector<MergePair> rows;
  for (const auto& [from, to] : saved.pairs) {
    FieldDesc* f = from ? fieldlist_find_by_id(source, uint32_t(from)) : nullptr;
    FieldDesc* t = to ? fieldlist_find_by_id(destination, uint32_t(to)) : nullptr;
    // A field that still exists but can no longer take part is treated like one that is gone. If
    // that empties both sides, the row is dropped.
    if (std::find(usable[0].begin(), usable[0].end(), f) == usable[0].end()) f = nullptr;
    if (std::find(usable[1].begin(), usable[1].end(), t) == usable[1].end()) t = nullptr;
    if (f || t) rows.push_back({f, t});
  }
  // Leftover sources come first, then leftover destinations, even where two of them would match by
  // name: the saved map left them unpaired, and so they stay.
  for (int c = 0; c < 2; ++c)
    for (FieldDesc* f : usable[c]) {
      const bool placed = std::any_of(rows.begin(), rows.end(), [&](const MergePair& p) {
        return (c == 0 ? p.source : p.destination) == f;
      });
      if (!placed) rows.push_back(c == 0 ? MergePair{f, nullptr} : MergePair{nullptr, f});
    }
  add_room(&rows);
  *out = FieldMap();
  out->source = source;
  out->destination = destination;
  out->flags = flags;
  // A map just loaded counts as unedited, so fieldmap_needs_save asks for nothing until an entry
  // moves.
  out->options = saved.options & ~kMapEdited;
  out->name = out->saved_name = saved.name;
  out->saved_id = saved.id;
  fill(out, rows, usable);
  add_excluded(out, usable);
  return Err();
}

// One flagged side shades the whole row. A row past the end gives false, so callers that index
// with it must check the range themselves.
bool fieldmap_row_excluded(const FieldMap& map, size_t row) {
  return row < map.rows() && (map.column[0][row].excluded || map.column[1][row].excluded);
}

std::vector<std::pair<int32_t, int32_t>> fieldmap_pairs(const FieldMap& map) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t r = 0; r < map.rows(); ++r) {
    // An excluded row can hold a field on each side, simply because add_excluded put them next to
    // each other; without this test it would pass for a full pair.
    if (fieldmap_row_excluded(map, r)) continue;
    const FieldDesc* f = map.column[0][r].field;
    const FieldDesc* t = map.column[1][r].field;
    if (f && t) out.emplace_back(int32_t(f->id), int32_t(t->id));
  }
  return out;
}

std::vector<MergePair> fieldmap_field_pairs(const FieldMap& map) {
  std::vector<MergePair> out;
  for (size_t r = 0; r < map.rows(); ++r)
    if (map.column[0][r].field && map.column[1][r].field && !fieldmap_row_excluded(map, r))
      out.push_back({map.column[0][r].field, map.column[1][r].field});
  return out;
}

void fieldmap_select_only(FieldMap* map, int column, size_t row) {
  // An excluded row, or one past the end, matches no entry, so the call then clears the selection
  // in both columns.
  const bool takes = !fieldmap_row_excluded(*map, row);
  for (int c = 0; c < 2; ++c)
    for (size_t r = 0; r < map->rows(); ++r) map->column[c][r].selected = takes && c == column && r == row;
}

void fieldmap_toggle(FieldMap* map, int column, size_t row) {
  // Unlike fieldmap_select_only, a toggle on an excluded row leaves the existing selection alone.
  if (fieldmap_row_excluded(*map, row)) return;
  if (row < map->rows()) map->column[column][row].selected = !map->column[column][row].selected;
  // A selection lives in one column at a time.
  for (FieldMapSide& s : map->column[1 - column]) s.selected = false;
}

// Splits the column's entries into selected and unselected and puts the selected block back in at
// the target. The other column is not touched, so the moved fields meet new partners. With A, B,
// C, D, A selected and row 2, the rest is B, C, D and the result B, C, A, D.
bool fieldmap_move_selected(FieldMap* map, int column, size_t row) {
  std::vector<FieldMapSide>& entries = map->column[column];
  // Only the rows that take part move; shaded rows keep their places.
  std::vector<size_t> slots;
  for (size_t r = 0; r < entries.size(); ++r)
    if (!fieldmap_row_excluded(*map, r)) slots.push_back(r);
  std::vector<FieldMapSide> moving, staying;
  // Entries are copied out before any is written back, since the write-back below overwrites the
  // same places. The selection flag travels with its entry.
  for (size_t r : slots) (entries[r].selected ? moving : staying).push_back(entries[r]);
  if (moving.empty()) return false;
  // The row given counts among the rows that take part.
  row = size_t(std::count_if(slots.begin(), slots.end(), [&](size_t r) { return r < row; }));
  // Keeps the block inside the column: with A and B of four entries selected and row 3, only two
  // stay, so the block starts at row 2 and gives C, D, A, B.
  row = std::min(row, staying.size());
  std::vector<FieldMapSide> result(staying.begin(), staying.begin() + std::ptrdiff_t(row));
  result.insert(result.end(), moving.begin(), moving.end());
  result.insert(result.end(), staying.begin() + std::ptrdiff_t(row), staying.end());
  bool changed = false;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Only the fields are compared. Moving an empty entry among other empty ones shifts the
    // selection but does not mark the map as edited.
    changed = changed || result[i].field != entries[slots[i]].field;
    entries[slots[i]] = result[i];
  }
  if (changed) map->options |= kMapEdited;
  return changed;
}

std::string fieldmap_title(const FieldMap& map) {
  char title[128];
  // The first message is itself a format that takes the saved name, while the second is printed as
  // plain text. The star is added after the cut to 127 characters, so a long name cannot push it
  // out.
  if (map.saved_id) std::snprintf(title, sizeof title, msgs_lookup("RmTitle1"), map.saved_name.c_str());
  else std::snprintf(title, sizeof title, "%s", msgs_lookup("RmTitle2"));
  std::string out = title;
  if (map.options & kMapEdited) out += " *";
  return out;
}

bool fieldmap_needs_save(const FieldMap& map) { return !map.saved_id || (map.options & kMapEdited); }

SavedImport fieldmap_to_saved(const FieldMap& map, const std::string& source_path) {
  SavedImport s;
  s.id = map.saved_id;
  s.name = map.name;
  s.path = source_path;
  s.source_table = map.source ? tabledesc_number(map.source) : 0;
  s.destination_table = map.destination ? tabledesc_number(map.destination) : 0;
  s.options = map.options & ~kMapEdited;
  for (size_t r = 0; r < map.rows(); ++r) {
    if (fieldmap_row_excluded(map, r)) continue;
    const FieldDesc* f = map.column[0][r].field;
    const FieldDesc* t = map.column[1][r].field;
    // Half rows are kept, unlike in fieldmap_pairs, with 0 for the empty side, which
    // fieldmap_build_saved reads back as empty. Rows with neither field are dropped.
    if (f || t) s.pairs.emplace_back(f ? int32_t(f->id) : 0, t ? int32_t(t->id) : 0);
  }
  return s;
}

Err fieldmap_take_back_fields(FieldMap* map, const std::vector<FieldDesc*>& added) {
  // A failed removal does not stop the loop, so the remaining fields are still tried; the first
  // error is the one returned.
  Err first;
  for (FieldDesc* made : added) {
    for (size_t r = 0; r < map->rows(); ++r) {
      // The field is looked for by pointer in every row, as its entry may have moved, and is
      // unhooked before the removal so that no row keeps a pointer to it.
      FieldMapSide& to = map->column[1][r];
      if (to.field != made) continue;
      to.field = nullptr;
      to.text.clear();
    }
    // Only the table's field list has it: no record was stored with it.
    if (Err e = field_remove(made); e && !first) first = std::move(e);
  }
  return first;
}

Err fieldmap_add_missing_fields(FieldMap* map, std::vector<FieldDesc*>* added) {
  // Emptied first and filled as fields are made, so after an error it names those created so far,
  // ready for fieldmap_take_back_fields.
  added->clear();
  if (!(map->options & kMapAddIfNotFound) || !map->destination) return Err();
  for (size_t r = 0; r < map->rows(); ++r) {
    FieldMapSide& from = map->column[0][r];
    FieldMapSide& to = map->column[1][r];
    if (!from.field || from.excluded || to.field || to.excluded) continue;
    const char* name = field_name(from.field);
    if (!name || !*name || field_type(from.field) == kTypeFormula) continue;
    // The destination's fields are walked afresh for each row, so fields made earlier in this loop
    // count too: of two sources "City" and "CITY", the second finds the name taken and stays
    // unpaired.
    bool taken = false;
    for (const FieldDesc* f = field_first(map->destination); f && !taken; f = f->next)
      taken = field_name(f) && ::strcasecmp(field_name(f), name) == 0;
    if (taken) continue;
    // A field of the table's own, as the designer's field tools make:
    // stored, editable, open to renaming and retyping.
    FieldDescription d;
    d.kind = field_type(from.field);
    d.flags = kFieldEditable | (1u << kFieldTerritoryShift) | kFieldStored;
    FieldDesc* made = nullptr;
    QB_TRY(sqlcol_create_field(map->destination, d, name, 1, &made));
    added->push_back(made);
    to.field = made;
    to.text = std::to_string(added->size()) + ". " + name;
  }
  return Err();
}

}  // namespace qb::transfer
