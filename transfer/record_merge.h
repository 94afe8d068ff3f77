// The record merge: the records of a source table copied into a destination
// table, field by field through a field map.
//
//   - Fields pair up in field order.  By name (keep-ids off): each
//     destination field takes the first later source field of the same name
//     (names compared as the territory compares text); when fewer than half
//     of min(sources, destinations) find a namesake, the pairing by
//     position stands.  By id (keep-ids on): each destination field takes
//     the source field with the same field id.
//   - A source field is usable when it is stored and no surrogate, a
//     destination field when it is editable and no surrogate and no Formula;
//     keep-ids uses every field, surrogates included, so the records keep
//     their ids.  Without keep-ids the new records are numbered by the
//     destination's own counter.
//   - Types must be compatible (Graphic only with Graphic; File with all):
//     "ErCvtF" for a Formula source, else "ErCvt" naming both types.  The
//     same table on both sides is "BadMrg3".
//   - Each value is converted by the value layer: directly between Boolean,
//     Integer and Real, else through its display text parsed as the
//     destination's type.  A record whose mapped values are all null is not
//     added.
//   - Progress goes to the request link's poll after each record (percent
//     of the source's records, then 100 and 101); its Escape stops the
//     merge.
//   - Records are committed in batches of kMergeRecordsPerCommit: a
//     failure at any record keeps every record merged before it and leaves
//     nothing of the failing one (its batch is rolled back and the records
//     of the batch before it are merged again).  The failure is reported as
//     "ErAtRec" with the 1-based record number; Escape (number 27) comes
//     as is, after its record, which stays.  A commit that fails (a full
//     disc) takes its batch back whole; the batch's records are then merged
//     again one commit each, so that the records before the first that no
//     longer goes in stay and that one is named.  Called inside an update
//     bracket, the caller's bracket holds the whole run and its end commits
//     or rolls back everything: every merge a person starts (merge_start,
//     the map window, a saved import, qbtool's merge, a served merge) runs
//     so, all or nothing.
//   - A keep-ids merge between two local database files, every field of
//     the source mapped onto the field of its own id in a still empty
//     destination of the same stored shape (nothing matched by key),
//     copies the records' stored images as they are
//     (storage/tables/table_images.h): the same records the loop would store, the
//     destination's serial counter raised to the source's.  Files whose
//     values may name files relative to their folder take this way only
//     within one folder.
//   - A value the destination field refuses stops the merge at its record,
//     unless a value question is given (MergeSettings): then the user's
//     text is stored in its place, or "Give up" ends the merge quietly
//     (status 1, not wrapped in "ErAtRec").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/base/error.h"
#include "transfer/layer.h"

struct DatabaseCatalogue;
struct TableDesc;
struct FieldDesc;

namespace qb::transfer {

using MergeCompletion = Err (*)(void* argument);
using MergeCleanup = Err (*)(void* argument, Err pending);

// Records merged between two commits.
inline constexpr int32_t kMergeRecordsPerCommit = 16384;

// Merge flag bits the callers pass on.
inline constexpr uint32_t kMergeKeepIds = 1u << 0;       // pair by id, keep ids, no rights check on the destination
inline constexpr uint32_t kMergeNoWindows = 1u << 1;     // no window chains are opened
inline constexpr uint32_t kMergeEveryTable = 1u << 4;    // one map per table the two share

// One row of a field map; either side may be null (an empty side).
struct MergePair {
  FieldDesc* source = nullptr;
  FieldDesc* destination = nullptr;
};

// What a run did.
struct MergeOutcome {
  int32_t read = 0;     // source records read
  int32_t added = 0;    // destination records added
  int32_t updated = 0;  // destination records changed by "Match sort key"
  // The counts above were kept: false for a merge its server ran, which
  // reports none.
  bool counted = false;
};

// Options of a field map.
inline constexpr uint32_t kMapMatchKey = 1u << 1;        // "Match sort key"
inline constexpr uint32_t kMapAddIfNotFound = 1u << 2;   // "Add if not found"

// Pairs the two tables' fields as described above ("BadMrg3" for one
// table on both sides).  Rows with a missing side are kept, after the full
// pairs.
Err merge_pair_fields(TableDesc* source, TableDesc* destination, uint32_t flags, std::vector<MergePair>* pairs_out);
// Whether the records the pairs add come in the destination's key order
// when the source is walked in its own: each key field of the destination
// but the surrogate takes the source's key field of the same rank, of the
// same type, direction and territory (a kept id only from the source's
// surrogate, with no further source key fields).  Such a merge stores its
// new records with the sequential hint.
bool merge_appends_in_key_order(TableDesc* source, TableDesc* destination, const std::vector<MergePair>& pairs);
// Checks that every full pair can be converted ("ErCvt", "ErCvtF").
Err merge_check_types(const std::vector<MergePair>& pairs);
// Pairs, checks and copies every source record into the destination,
// committing as above.  `outcome` may be null; it counts what stays.
Err merge_tables(TableDesc* source, TableDesc* destination, uint32_t flags, MergeOutcome* outcome);
// The same with the map's options.  With "Match sort key" each source
// record's mapped values make a destination key (every key field but the
// surrogate must be mapped, "ErMrg1"; a table without key fields is
// "ErMrg2"); every destination record with that key (its values compared as
// displayed) takes the mapped values; without a match, "Add if not found"
// adds the record, else the merge stops with "ErRcNotFnd" naming the key.
Err merge_tables_ex(TableDesc* source, TableDesc* destination, uint32_t flags, uint32_t options,
                    MergeOutcome* outcome);

// A value the destination field cannot take (a text that does not parse as
// its type; never a Graphic or File pair).
struct MergeValueAsk {
  const char* field_name = "";  // the destination field's name
  int32_t record = 0;           // 1-based source record
  std::string message;          // why the value was refused
  std::string old_contents;     // at most 255 bytes, bytes of 32 or below as spaces
};
enum class MergeAnswer {
  kTry,        // "Try new contents": for this record
  kUseAlways,  // "Use new contents on any error": this record and every later one that fails on the pair
  kGiveUp,     // "Give up": the merge stops quietly (status 1), the records before it kept
};
// Asks the user; *new_contents comes filled with the old contents and
// holds the text to store for kTry and kUseAlways.  A text that is refused
// again is asked about again.
using MergeValueQuestion = MergeAnswer (*)(void* context, const MergeValueAsk& ask, std::string* new_contents);

// How a run goes.
struct MergeSettings {
  uint32_t options = kMapAddIfNotFound;                // the map's options
  int32_t records_per_commit = kMergeRecordsPerCommit;  // at least 1
  MergeValueQuestion question = nullptr;               // null: a refused value stops the merge
  void* question_context = nullptr;
  // A saved map's pairs, by field id (0 for an empty side), in place of the
  // pairing above; a field the table no longer has leaves its side empty.
  const std::vector<std::pair<int32_t, int32_t>>* saved_pairs = nullptr;
  // Every record through the record loop, also where the block copy
  // would do (comparisons of the two).
  bool record_by_record = false;
};
// A merge between two tables that one server holds runs on that server:
// the networking layer installs the runner at start-up.  It sets *handled
// when it ran the merge there (its result is the merge's; the outcome's
// counts stay 0), else leaves the merge to run here.
using RemoteMergeRunner = Err (*)(TableDesc* source, TableDesc* destination, uint32_t flags,
                                  const MergeSettings& settings, bool* handled);
void merge_set_remote_runner(RemoteMergeRunner runner);
bool merge_set_remote_runner_installed();  // something is installed (the start-up check)

// merge_tables_ex with the settings' options, commits and value question.
Err merge_tables_with(TableDesc* source, TableDesc* destination, uint32_t flags, const MergeSettings& settings,
                      MergeOutcome* outcome);

// Whether merge_tables_with would copy the records' stored images (the
// block copy above) rather than run the record loop.
bool merge_block_copy_applies(TableDesc* source, TableDesc* destination, uint32_t flags,
                              const MergeSettings& settings);

// The question merge_start asks about refused values while merge flag
// kMergeNoWindows is clear: the desktop's dialogue, installed once at
// start-up (null, the default: a refused value stops the merge).
void merge_set_value_question(MergeValueQuestion question, void* context);
bool merge_set_value_question_installed();  // something is installed (the start-up check)

// The settings a run under these merge flags starts from: the installed
// value question unless kMergeNoWindows.
MergeSettings merge_settings_for(uint32_t flags);

// A merge that merge_start hands over to the user's map window.
struct MergeRequest {
  DatabaseCatalogue* source_catalogue = nullptr;
  TableDesc* source = nullptr;
  DatabaseCatalogue* destination_catalogue = nullptr;
  TableDesc* destination = nullptr;
  MergeCompletion completion = nullptr;
  MergeCleanup cleanup = nullptr;
  void* argument = nullptr;
  uint32_t flags = 0;
};
// Opens the map window for the request and owns it from then on: the
// completion runs after the user's Merge, the clean-up exactly once
// whatever happens (also when the window cannot open).
using MergeMapWindow = Err (*)(const MergeRequest& request);
// Installed once at start-up by the desktop (null, the default: every
// merge runs directly).
void merge_set_map_window(MergeMapWindow open);
bool merge_set_map_window_installed();  // something is installed (the start-up check)
// Whether a pairing needs the user: by name always; by id only while a
// destination lacks its source and a source lacks its destination.
bool merge_pairing_needs_user(const std::vector<MergePair>& pairs, uint32_t flags);
// Whether the source is a table of a local database holding no records:
// a keep-ids merge from it runs without windows (kMergeNoWindows).
bool merge_source_empty_local(TableDesc* source);

// Merges the source table's records into the destination table (with
// kMergeEveryTable, every source table into the destination table of the
// same number, the tables given being ignored), all in one update bracket
// (a failure, Escape or "Give up" in any record, a full disc, or a process
// that stops leaves every destination table as it was), then calls the
// completion
// and, exactly once whatever happens, the clean-up with the first error.
// Without merge flag kMergeNoWindows and with a map window installed, a
// single-table merge whose pairing needs the user opens the map window
// instead, which then owns the completion and the clean-up.
Err merge_start(DatabaseCatalogue* source_catalogue, TableDesc* source, DatabaseCatalogue* destination_catalogue,
                TableDesc* destination, MergeCompletion completion, MergeCleanup cleanup, void* argument,
                uint32_t flags);

}  // namespace qb::transfer
