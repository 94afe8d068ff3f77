#include "transfer/record_merge.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/database/design_save.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "fields/field_lookup.h"
#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "host/base/flex.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/remote/request_link.h"
#include "storage/tables/table_images.h"
#include "storage/files/update_bracket.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr uint32_t kSourceUsableMask = 0x1000010, kSourceUsable = 0x1000000;
constexpr uint32_t kDestinationUsableMask = 0x2000010, kDestinationUsable = 0x2000000;

bool source_usable(const FieldDesc* f, uint32_t flags) {
  return (flags & kMergeKeepIds) || (f->flags & kSourceUsableMask) == kSourceUsable;
}

bool destination_usable(FieldDesc* f, uint32_t flags) {
  if (f->type == kTypeFormula) return false;
  return (flags & kMergeKeepIds) || (f->flags & kDestinationUsableMask) == kDestinationUsable;
}

std::vector<FieldDesc*> usable_fields(TableDesc* t, bool source, uint32_t flags) {
  std::vector<FieldDesc*> out;
  for (FieldDesc* f = field_first(t); f; f = f->next)
    if (source ? source_usable(f, flags) : destination_usable(f, flags)) out.push_back(f);
  return out;
}

bool names_match(const FieldDesc* a, const FieldDesc* b) {
  const char* x = field_name(a);
  const char* y = field_name(b);
  if (!x || !y || !*x || !*y) return false;
  // Names count by their first 64 characters.
  return field_names_equal(std::string(x).substr(0, 64).c_str(), std::string(y).substr(0, 64).c_str());
}

// Pairs by name; false (nothing changed) when too few names match.
bool pair_by_name(const std::vector<FieldDesc*>& sources, const std::vector<FieldDesc*>& destinations,
                  std::vector<MergePair>* pairs) {
  std::vector<FieldDesc*> working = sources;
  working.resize(std::max(sources.size(), destinations.size()), nullptr);
  size_t matches = 0;
  for (size_t row = 0; row < destinations.size(); ++row) {
    for (size_t s = row; s < working.size(); ++s) {
      if (working[s] && !names_match(working[s], destinations[row])) continue;
      if (working[s]) ++matches;
      std::swap(working[row], working[s]);
      break;
    }
  }
  if (matches < std::min(sources.size(), destinations.size()) / 2) return false;
  for (size_t row = 0; row < working.size(); ++row)
    pairs->push_back({working[row], row < destinations.size() ? destinations[row] : nullptr});
  return true;
}

void pair_by_id(const std::vector<FieldDesc*>& sources, const std::vector<FieldDesc*>& destinations,
                std::vector<MergePair>* pairs) {
  std::vector<bool> taken(sources.size(), false);
  for (FieldDesc* d : destinations) {
    FieldDesc* found = nullptr;
    for (size_t s = 0; s < sources.size() && !found; ++s)
      if (!taken[s] && sources[s]->id && sources[s]->id == d->id) {
        taken[s] = true;
        found = sources[s];
      }
    pairs->push_back({found, d});
  }
  for (size_t s = 0; s < sources.size(); ++s)
    if (!taken[s]) pairs->push_back({sources[s], nullptr});
}

// What the user answered for one pair of a map: a text to store instead
// of a value the destination cannot take, for this record or for every
// later one.
struct PairAnswer {
  bool given = false;
  bool every_record = false;
  std::string text;
};

// The value question of a run: how to ask, and the answers given.
struct ValueAsking {
  const MergeSettings* settings = nullptr;
  std::vector<PairAnswer> answers;  // one per pair
  int32_t record = 0;               // 1-based, the source record being merged
  // The texts stored for refused values in the batch being merged, by
  // record and pair: a batch merged again after a roll-back takes them
  // without asking again.
  std::map<std::pair<int32_t, size_t>, std::string> batch_texts;
  // Answers given for this record only are forgotten after it.
  void next_record() {
    for (PairAnswer& a : answers)
      if (!a.every_record) a = PairAnswer();
  }
};

// Parses the text as the destination's type and stores it.
Err store_text(FieldDesc* destination, RecordBuffer* out, const char* bytes, int32_t length, uint32_t content) {
  FlexAnchor text;
  QB_TRY(flex_alloc(length + 1L, &text));
  if (length > 0) std::memcpy(text.bytes(), bytes, static_cast<size_t>(length));
  text.bytes()[length] = '\0';
  TypedValue parsed;
  Err e = field_parse_text(destination, &parsed, content, &text, 0, length);
  if (!e) e = recbuf_store_copy(destination, out, &parsed);
  return flex_free_pass(&text, e);
}

bool picture_or_file(FieldType t) { return t == kTypeGraphic || t == kTypeFile; }

// The text shown as the old contents: at most 255 bytes, every byte of 32
// or below a space.
std::string shown_contents(const std::string& text) {
  std::string out = text.substr(0, 255);
  for (char& c : out)
    if (static_cast<unsigned char>(c) <= 32) c = ' ';
  return out;
}

// A value the destination refused: the pair's remembered answer, else the
// user's, stored in its place; "Give up" is the quiet status 1.
Err ask_for_value(const MergePair& p, size_t pair, ValueAsking* asking, RecordBuffer* out, std::string shown,
                  Err refusal) {
  if (!asking || !asking->settings || !asking->settings->question || pair >= asking->answers.size()) return refusal;
  const auto key = std::make_pair(asking->record, pair);
  if (const auto given = asking->batch_texts.find(key); given != asking->batch_texts.end())
    return store_text(p.destination, out, given->second.data(), int32_t(given->second.size()), 0xFFF);
  PairAnswer& remembered = asking->answers[pair];
  if (remembered.given) {
    refusal = store_text(p.destination, out, remembered.text.data(), int32_t(remembered.text.size()), 0xFFF);
    if (!refusal) {
      asking->batch_texts[key] = remembered.text;
      return Err();
    }
    shown = remembered.text;
  }
  for (;;) {
    MergeValueAsk ask;
    ask.field_name = field_name(p.destination) ? field_name(p.destination) : "";
    ask.record = asking->record;
    ask.message = refusal.text();
    ask.old_contents = shown_contents(shown);
    std::string answer = ask.old_contents;
    const MergeAnswer chosen = asking->settings->question(asking->settings->question_context, ask, &answer);
    if (chosen == MergeAnswer::kGiveUp) return Err::status(1);
    remembered.given = true;
    remembered.every_record = chosen == MergeAnswer::kUseAlways;
    remembered.text = answer;
    refusal = store_text(p.destination, out, answer.data(), int32_t(answer.size()), 0xFFF);
    if (!refusal) {
      asking->batch_texts[key] = answer;
      return Err();
    }
    shown = answer;
  }
}

// One value of the source record into the destination record.
Err copy_value(const MergePair& p, size_t pair, ValueAsking* asking, RecordBuffer* in, RecordBuffer* out,
               bool* null_out) {
  const FieldType from = field_value_type(p.source);
  const FieldType to = field_value_type(p.destination);
  TypedValue v;
  QB_TRY(field_get_value(p.source, in, &v));
  *null_out = value_is_null(from, v);
  // A record's identifier is never null: where the source has none (a
  // text file's rows), the new record keeps the one it was given, so that
  // it is stored rather than dropped as a record without a key.
  if (*null_out && (p.destination->flags & kFieldSurrogate)) return Err();
  if (value_convert(from, to, &v) == 1) return recbuf_store_copy(p.destination, out, &v);
  // A text (a text file's every field) is its own display text: read as
  // the destination's type where it lies, the source record's bytes, which
  // stay put until the record is stored.  One it cannot be read as takes
  // the way below, which asks.
  if (field_type_is_text_form(from) && !value_is_deleted(from, v)) {
    TypedValue parsed;
    if (!field_parse_text(p.destination, &parsed, v.text.content_type, v.text.anchor_ref(), v.text.offset,
                          v.text.length))
      return recbuf_store_copy(p.destination, out, &parsed);
  }
  // Through the source's display text, read as the destination's type.
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  QB_TRY(value_format(from, v, field_territory(p.source), field_format_record_if_set(p.source), nullptr, &content,
                      &anchor, &offset, &length));
  // The display buffer is shared: hold the text of our own.
  const std::string shown(anchor->bytes() + offset, static_cast<size_t>(std::max(length, 0)));
  Err e = store_text(p.destination, out, shown.data(), int32_t(shown.size()), content);
  if (!e || !e.is_error() || picture_or_file(from) || picture_or_file(to)) return e;
  return ask_for_value(p, pair, asking, out, shown, e);
}

// Values of the source record already converted into another buffer of
// the destination's table (the key a match sought by): per pair, whether
// its value is taken from there.
struct Converted {
  RecordBuffer* buffer = nullptr;
  const std::vector<char>* pairs = nullptr;
};

// The pair's value as `converted` holds it, into `out`: what copy_value
// would make of the source again, without reading the text again.
Err copy_converted(const MergePair& p, const Converted& converted, RecordBuffer* in, RecordBuffer* out,
                   bool* null_out) {
  TypedValue v;
  QB_TRY(field_get_value(p.source, in, &v));
  *null_out = value_is_null(field_value_type(p.source), v);
  QB_TRY(field_get_value(p.destination, converted.buffer, &v));
  return recbuf_store_copy(p.destination, out, &v);
}

// Copies every mapped value of the source record into `out`; with a
// cursor, the cursor's record starts being edited at the first value.
// With `only`, just the pairs it marks; the pairs `converted` marks are
// taken from its buffer.
Err copy_values(const std::vector<MergePair>& pairs, ValueAsking* asking, RecordBuffer* in, RecordBuffer* out,
                RecordCursor* cursor, bool* every_null_out, const std::vector<char>* only = nullptr,
                const Converted& converted = Converted()) {
  bool editing = false, every_null = true;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const MergePair& p = pairs[i];
    if (!p.source || !p.destination || (only && !(*only)[i])) continue;
    if (cursor && !editing) {
      QB_TRY(cursor_set_mode(cursor, p.destination, kStateEditing));
      editing = true;
    }
    bool null = true;
    if (converted.buffer && (*converted.pairs)[i])
      QB_TRY(copy_converted(p, converted, in, out, &null));
    else
      QB_TRY(copy_value(p, i, asking, in, out, &null));
    every_null = every_null && null;
  }
  *every_null_out = every_null;
  return Err();
}

// One new destination record from the source cursor's current record.
Err merge_one(const std::vector<MergePair>& pairs, ValueAsking* asking, RecordCursor* from, RecordCursor* to,
              uint32_t store_flags, const Converted& converted, bool* added_out) {
  *added_out = false;
  QB_TRY(cursor_change_state(to, kStateNewBlank));
  bool every_null = true;
  QB_TRY(copy_values(pairs, asking, cursor_record_buffer(from), cursor_record_buffer(to), to, &every_null, nullptr,
                     converted));
  if (every_null) return cursor_change_state(to, kStateCancel);
  QB_TRY(cursor_store_new(to, store_flags));
  *added_out = true;
  return Err();
}

// The same for a run that only adds: the destination cursor stays on one
// new record from the first record on (`*open` says it is there), each
// record stored in bulk and not read back, its values nulls again for the
// next.  The refusals of an edit (a read-only file or field) are met as
// the new record is first edited; a record of nulls is left for the next
// to fill, and the identifier it holds goes to that one.
Err merge_one_bulk(const std::vector<MergePair>& pairs, ValueAsking* asking, RecordCursor* from, RecordCursor* to,
                   uint32_t store_flags, const Converted& converted, bool* open, bool* added_out) {
  *added_out = false;
  RecordCursor* starting = nullptr;
  if (!*open) {
    QB_TRY(cursor_change_state(to, kStateNewBlank));
    *open = true;
    starting = to;
  }
  bool every_null = true;
  QB_TRY(copy_values(pairs, asking, cursor_record_buffer(from), cursor_record_buffer(to), starting, &every_null,
                     nullptr, converted));
  if (every_null) return Err();
  QB_TRY(cursor_store_bulk(to, store_flags));
  *added_out = true;
  return Err();
}

// The display text of a field's value in a buffer.
std::string display_text(FieldDesc* f, RecordBuffer* b) {
  TypedValue v;
  if (field_get_value(f, b, &v)) return std::string();
  const FieldType type = field_value_type(f);
  if (value_is_null(type, v)) return std::string();
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  if (value_format(type, v, field_territory(f), field_format_record_if_set(f), nullptr, &content, &anchor, &offset,
                   &length))
    return std::string();
  return length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : std::string();
}

// "Match sort key": the destination's key fields and a buffer holding the
// key made from each source record.
struct KeyMatch {
  std::vector<FieldDesc*> fields;  // the key fields but the surrogate
  std::vector<char> key_pairs;     // per pair: whether it fills a key field
  FieldDesc* surrogate = nullptr;
  RecordBuffer* keys = nullptr;
  // A unique key holds one record at most: none is looked for after it.
  bool unique = false;
  // ... and when it is all plain Integers, equal keys are equal words,
  // which the seek for it tells: a key it did not find matches no record.
  bool seek_tells = false;
  // Such a key's record was just changed, the cursor left on it: a source
  // in the destination's order finds its next record right after it, which
  // is read before the key is sought.
  bool follows = false;
};

Err key_match_prepare(TableDesc* destination, const std::vector<MergePair>& pairs, KeyMatch* m) {
  for (FieldDesc* f = field_first(destination); f && (f->flags & kFieldKey); f = f->next) {
    if (f->flags & kFieldSurrogate) m->surrogate = f;
    else m->fields.push_back(f);
  }
  if (m->fields.empty()) return err_make(1, "ErMrg2");
  for (FieldDesc* f : m->fields) {
    const bool mapped = std::any_of(pairs.begin(), pairs.end(),
                                    [f](const MergePair& p) { return p.source && p.destination == f; });
    if (!mapped) return err_make(1, "ErMrg1");
  }
  for (const MergePair& p : pairs)
    m->key_pairs.push_back(std::find(m->fields.begin(), m->fields.end(), p.destination) != m->fields.end());
  m->unique = destination->key_unique && !m->surrogate;
  m->seek_tells = m->unique && std::all_of(m->fields.begin(), m->fields.end(), [](FieldDesc* f) {
                    return field_value_type(f) == kTypeInteger && !field_format_record_if_set(f);
                  });
  return recbuf_create(destination, &m->keys);
}

// An Integer without a display format shows its plain digits: equal
// texts are equal words, and the words are compared without making them.
bool plain_integer(FieldDesc* f) {
  return field_value_type(f) == kTypeInteger && !field_format_record_if_set(f);
}

bool key_equal(const KeyMatch& m, RecordBuffer* record) {
  for (FieldDesc* f : m.fields) {
    if (plain_integer(f)) {
      TypedValue a, b;
      if (!field_get_value(f, m.keys, &a) && !field_get_value(f, record, &b) && a.word != kIntNull &&
          a.word != kIntDeleted && b.word != kIntNull && b.word != kIntDeleted) {
        if (a.word != b.word) return false;
        continue;
      }
    }
    if (display_text(f, m.keys) != display_text(f, record)) return false;
  }
  return true;
}

// Updates every destination record whose key equals the source record's;
// *matched_out counts them.
Err merge_matching(const std::vector<MergePair>& pairs, ValueAsking* asking, KeyMatch* m, RecordCursor* from,
                   RecordCursor* to, int32_t* matched_out) {
  *matched_out = 0;
  bool every_null = true;
  // Only the key is needed to find the records; the other values are
  // converted once, into each record found (the key's from the key).
  QB_TRY(copy_values(pairs, asking, cursor_record_buffer(from), m->keys, nullptr, &every_null, &m->key_pairs));
  const Converted key{m->keys, &m->key_pairs};
  if (m->surrogate) {
    TypedValue lowest;
    lowest.word = 0;
    QB_TRY(recbuf_store_copy(m->surrogate, m->keys, &lowest));
  }
  const bool try_next = m->follows;
  m->follows = false;
  int32_t position = kMoveNext, count = 0;
  // The record after the one just changed, when its key is the one sought,
  // is the only record of that key (the key is unique): no seek is needed.
  bool placed = false;
  if (try_next) {
    QB_TRY(cursor_locate(to, &position, &count, nullptr));
    placed = position >= 0 && key_equal(*m, cursor_record_buffer(to));
  }
  if (!placed) {
    bool found = false;
    QB_TRY(cursor_seek_record(to, m->keys, 0, &found));
    if (!found && m->seek_tells) return Err();
    position = kMoveCurrent;
  }
  for (;;) {
    if (!placed) {
      QB_TRY(cursor_locate(to, &position, &count, nullptr));
      // Only a stored record can match: a new record the cursor was left
      // on (one of nulls that was not added) is not one, and storing it as
      // a change would add it after all.
      if (position < 0 || !key_equal(*m, cursor_record_buffer(to))) return Err();
    }
    placed = false;
    QB_TRY(copy_values(pairs, asking, cursor_record_buffer(from), cursor_record_buffer(to), to, &every_null, nullptr,
                       key));
    QB_TRY(cursor_store_changed(to, 0));
    ++*matched_out;
    if (m->unique) {
      m->follows = m->seek_tells;
      return Err();
    }
    position = kMoveNext;
  }
}

Err not_found(const KeyMatch& m) {
  std::string key;
  for (FieldDesc* f : m.fields) key += (key.empty() ? "" : " ") + display_text(f, m.keys);
  return err_make(1, "ErRcNotFnd", key.c_str());
}

Err at_record(const Err& e, int32_t record) {
  if (!e.is_error() || e.number() == 27) return e;
  return err_make(e.number(), "ErAtRec", e.text(), static_cast<int>(record));
}

// What one run of a map works with.
struct MergeRun {
  std::vector<MergePair> pairs;
  KeyMatch match;
  ValueAsking asking;
  uint32_t options = 0;
  uint32_t append_flags = 0;  // kCursorSequential when new records come in key order
  RecordCursor* from = nullptr;
  RecordCursor* to = nullptr;
  // Into a table of a local database the records added are stored in
  // bulk (merge_one_bulk) through `adder`: the destination cursor itself
  // when nothing is matched, else a second cursor on the table, so that
  // the first seeks and changes the records matched while the second
  // stays on its new record.  `bulk_open` while it stands there.
  RecordCursor* adder = nullptr;
  bool bulk_open = false;
};

// The destination cursors leave a record they were editing (a record that
// failed, or the new record of a bulk run), storing nothing.
void leave_edit(MergeRun* run) {
  for (RecordCursor* c : {run->to, run->adder})
    if (c && cursor_in_edit_state(c, false, true)) cursor_change_state(c, kStateCancel).ignore();
  run->bulk_open = false;
  run->match.follows = false;
}

// The source cursor's current record into the destination: the matching
// records updated, or a record added; the counts go to `counts`.
Err merge_record(MergeRun* run, int32_t record, MergeOutcome* counts) {
  run->asking.record = record;
  struct Forget {
    ValueAsking* asking;
    ~Forget() { asking->next_record(); }
  } forget{&run->asking};
  int32_t matched = 0;
  if (run->options & kMapMatchKey)
    QB_TRY(merge_matching(run->pairs, &run->asking, &run->match, run->from, run->to, &matched));
  if (matched) {
    counts->updated += matched;
    return Err();
  }
  if ((run->options & kMapMatchKey) && !(run->options & kMapAddIfNotFound)) return not_found(run->match);
  bool added = false;
  // A record added after a match was sought takes the key it was sought by.
  Converted key;
  if (run->options & kMapMatchKey) key = Converted{run->match.keys, &run->match.key_pairs};
  if (run->adder)
    QB_TRY(merge_one_bulk(run->pairs, &run->asking, run->from, run->adder, run->append_flags, key, &run->bulk_open,
                          &added));
  else
    QB_TRY(merge_one(run->pairs, &run->asking, run->from, run->to, run->append_flags, key, &added));
  if (added) ++counts->added;
  return Err();
}

// Merges again `count` source records from the one after the first `skip`
// (the records a rolled-back batch had merged before its failure).  The
// source is walked from its start, since a roll-back of its file makes
// cursors forget where they were.
Err merge_replay(MergeRun* run, int32_t skip, int32_t count, MergeOutcome* counts) {
  int32_t position = kMoveFirst;
  for (int32_t n = 0; n < skip + count; ++n) {
    int32_t records = 0;
    QB_TRY(cursor_locate(run->from, &position, &records, nullptr));
    if (position == kPositionNone) return err_make(1, "ErAtRec", "Record not found", static_cast<int>(n + 1));
    if (n >= skip) QB_TRY(at_record(merge_record(run, n + 1, counts), n + 1));
    position = kMoveNext;
  }
  return Err();
}

// merge_replay with a commit after each record; the first record that
// fails, in its merge or its commit, is named and nothing of it stays.
Err merge_replay_each(MergeRun* run, int32_t skip, int32_t count, MergeOutcome* counts) {
  int32_t position = kMoveFirst;
  for (int32_t n = 0; n < skip + count; ++n) {
    int32_t records = 0;
    QB_TRY(cursor_locate(run->from, &position, &records, nullptr));
    if (position == kPositionNone) return err_make(1, "ErAtRec", "Record not found", static_cast<int>(n + 1));
    position = kMoveNext;
    if (n < skip) continue;
    MergeOutcome one;
    blockfile_begin_update();
    Err e = merge_record(run, n + 1, &one);
    leave_edit(run);
    e = blockfile_end_update(e);
    if (e) return at_record(e, n + 1);
    counts->added += one.added;
    counts->updated += one.updated;
  }
  return Err();
}

// The handle of a local database file (&C27) behind the table's
// catalogue, else null.
DatabaseHandle* local_database(const TableDesc* t) {
  DatabaseCatalogue* c = t ? tabledesc_catalogue(t) : nullptr;
  DatabaseHandle* h = c ? catalogue_rows_handle(c) : nullptr;
  if (!h || !h->file || h->file->remote || h->file->kind != kKindDatabase) return nullptr;
  return h;
}

// The block copy: a keep-ids merge between two local database files, two
// stored tables of one stored shape, every field mapped onto the field of
// its own id, nothing matched by key, the destination still empty (so that
// no identifier copied meets one it holds), and, when values may name
// files relative to their database, both files in one folder.  Then the
// records' stored images are copied as they are, which is what the record
// loop would store.  (Without keep-ids the loop numbers the records anew
// and leaves out records of nulls only: images copied as they are would
// not, so such merges take the loop.)
bool block_copy_applies(TableDesc* source, TableDesc* destination, const std::vector<MergePair>& pairs,
                        const MergeSettings& settings, uint32_t flags) {
  if (!(flags & kMergeKeepIds) || settings.saved_pairs || (settings.options & kMapMatchKey)) return false;
  if (!source->real_table || !destination->real_table) return false;
  DatabaseHandle* from = local_database(source);
  DatabaseHandle* to = local_database(destination);
  if (!from || !to || !table_images_same_shape(source, destination)) return false;
  size_t full = 0;
  for (const MergePair& p : pairs) {
    if (!p.source || !p.destination) continue;
    if (p.source->id != p.destination->id) return false;
    ++full;
  }
  size_t fields = 0;
  for (const FieldDesc* f = source->fields; f; f = f->next)
    if (f->type != kTypeFormula) ++fields;
  if (full != fields) return false;
  DatabaseLink* link = tabledesc_catalogue(destination)->handle;
  if (!link || link->record_count(tabledesc_number(destination)) != 0) return false;
  return !table_images_name_files(source) ||
         !cat_directory_differs(from->link.file_name(), to->link.file_name());
}

// Keep-ids: the destination numbers new records past every identifier the
// source has given out, whichever way the records came.
Err raise_serial_after_keep_ids(TableDesc* source, TableDesc* destination, uint32_t flags) {
  if (!(flags & kMergeKeepIds)) return Err();
  DatabaseHandle* from = local_database(source);
  DatabaseHandle* to = local_database(destination);
  if (!from || !to) return Err();
  return table_raise_serial_to(from, tabledesc_number(source), to, tabledesc_number(destination));
}

Err block_copy(TableDesc* source, TableDesc* destination, MergeOutcome* outcome) {
  int32_t copied = 0;
  QB_TRY(table_copy_images(local_database(source), tabledesc_number(source), local_database(destination),
                           tabledesc_number(destination), destination, &copied));
  outcome->read = outcome->added = copied;
  QB_TRY(request_escape_poll(100));
  request_escape_poll(101).ignore();
  return Err();
}

}  // namespace

Err merge_pair_fields(TableDesc* source, TableDesc* destination, uint32_t flags, std::vector<MergePair>* pairs_out) {
  pairs_out->clear();
  if (!source || !destination) return err_make(1, "ErNoFlds1");
  if (source == destination ||
      (tabledesc_catalogue(source) == tabledesc_catalogue(destination) &&
       tabledesc_number(source) == tabledesc_number(destination)))
    return err_make(1, "BadMrg3");
  const std::vector<FieldDesc*> sources = usable_fields(source, true, flags);
  const std::vector<FieldDesc*> destinations = usable_fields(destination, false, flags);
  if (flags & kMergeKeepIds) {
    pair_by_id(sources, destinations, pairs_out);
  } else if (!pair_by_name(sources, destinations, pairs_out)) {
    const size_t rows = std::max(sources.size(), destinations.size());
    for (size_t row = 0; row < rows; ++row)
      pairs_out->push_back({row < sources.size() ? sources[row] : nullptr,
                            row < destinations.size() ? destinations[row] : nullptr});
  }
  // Rows with an empty side go behind the full pairs.
  std::stable_partition(pairs_out->begin(), pairs_out->end(),
                        [](const MergePair& p) { return p.source && p.destination; });
  return Err();
}

Err merge_check_types(const std::vector<MergePair>& pairs) {
  for (const MergePair& p : pairs) {
    if (!p.source || !p.destination) continue;
    const FieldType from = field_value_type(p.source);
    const FieldType to = field_value_type(p.destination);
    if (value_types_compatible(from, to)) continue;
    if (p.source->type == kTypeFormula) return err_make(1, "ErCvtF");
    const std::string from_name = field_type_name(from);
    return err_make(1, "ErCvt", from_name.c_str(), field_type_name(to));
  }
  return Err();
}

Err merge_tables_ex(TableDesc* source, TableDesc* destination, uint32_t flags, uint32_t options,
                   MergeOutcome* outcome) {
  MergeSettings settings;
  settings.options = options;
  return merge_tables_with(source, destination, flags, settings, outcome);
}

namespace {

// Installed once at start-up by the networking layer.
RemoteMergeRunner& remote_runner() {
  static RemoteMergeRunner runner = nullptr;
  return runner;
}

}  // namespace

Err merge_tables_with(TableDesc* source, TableDesc* destination, uint32_t flags, const MergeSettings& settings,
                      MergeOutcome* outcome) {
  if (RemoteMergeRunner remote = remote_runner()) {
    bool handled = false;
    Err e = remote(source, destination, flags, settings, &handled);
    if (handled) {
      if (outcome) *outcome = MergeOutcome();
      return e;
    }
  }
  // Its records go through the trees only: a caller's outermost bracket
  // around it may let go of the blocks it changed as it grows (written
  // early, the old bytes journaled) instead of holding every one.
  blockfile_update_may_spill();
  const int32_t records_per_commit = std::max(settings.records_per_commit, 1);
  const uint32_t options = settings.options;
  MergeOutcome local;
  if (!outcome) outcome = &local;
  *outcome = MergeOutcome();
  outcome->counted = true;
  MergeRun run;
  run.options = options;
  run.asking.settings = &settings;
  if (settings.saved_pairs) {
    QB_TRY(merge_pair_fields(source, destination, flags, &run.pairs));  // the same refusals
    run.pairs.clear();
    for (const auto& [from, to] : *settings.saved_pairs) {
      FieldDesc* f = from ? fieldlist_find_by_id(source, uint32_t(from)) : nullptr;
      FieldDesc* t = to ? fieldlist_find_by_id(destination, uint32_t(to)) : nullptr;
      if (f && t && source_usable(f, flags) && destination_usable(t, flags)) run.pairs.push_back({f, t});
    }
  } else {
    QB_TRY(merge_pair_fields(source, destination, flags, &run.pairs));
  }
  run.asking.answers.resize(run.pairs.size());
  QB_TRY(merge_check_types(run.pairs));
  if (!(options & kMapMatchKey) && merge_appends_in_key_order(source, destination, run.pairs))
    run.append_flags = kCursorSequential;
  if (!settings.record_by_record && block_copy_applies(source, destination, run.pairs, settings, flags))
    return block_copy(source, destination, outcome);
  if (options & kMapMatchKey) {
    Err e = key_match_prepare(destination, run.pairs, &run.match);
    if (e) return recbuf_free(&run.match.keys, e);
  }
  Err e = cursor_open_on_table(source, nullptr, kLockNone, table_cursor_kind(source), &run.from);
  if (e) return recbuf_free(&run.match.keys, e);
  e = cursor_open_on_table(destination, nullptr, kLockNone, table_cursor_kind(destination), &run.to);
  if (e) return recbuf_free(&run.match.keys, cursor_close(run.from, e));
  // Inside a caller's bracket the caller commits or rolls back the whole;
  // else each batch of records is committed as it ends.
  const bool own_commits = blockfile_update_depth() == 0;
  if (!e && local_database(destination) && cursor_root(run.to) == run.to && run.to->store) {
    if (!(options & kMapMatchKey))
      run.adder = run.to;
    else if (options & kMapAddIfNotFound)
      e = cursor_open_on_table(destination, nullptr, kLockNone, table_cursor_kind(destination), &run.adder);
  }
  int32_t position = kMoveFirst;
  bool finished = false;
  while (!e && !finished) {
    const int32_t batch_first = outcome->read;  // source records read before this batch
    int32_t kept = 0;                           // records of this batch merged whole
    MergeOutcome batch;
    Err failure;
    bool failure_after_record = false;  // the poll failed once the record was merged
    run.asking.batch_texts.clear();
    blockfile_begin_update();
    while (!own_commits || kept < records_per_commit) {
      int32_t count = 0;
      failure = cursor_locate(run.from, &position, &count, nullptr);
      if (failure || position == kPositionNone) {
        finished = true;
        break;
      }
      ++outcome->read;
      failure = merge_record(&run, outcome->read, &batch);
      if (!failure) {
        ++kept;
        failure = request_escape_poll(count > 0 ? static_cast<int>(int64_t{outcome->read} * 100 / count) : 100);
        failure_after_record = failure.is_error();
      }
      if (failure) {
        failure = at_record(failure, outcome->read);
        break;
      }
      position = kMoveNext;
    }
    if (!failure || failure_after_record) {
      // Every record of the batch is whole: it is committed, the new
      // record a bulk run stands on left inside it (an identifier it took
      // and no record used goes back with the batch).
      if (run.bulk_open) leave_edit(&run);
      Err committed = blockfile_end_update(Err());
      if (!committed) {
        outcome->added += batch.added;
        outcome->updated += batch.updated;
      } else if (own_commits && kept > 0) {
        // The commit failed (a full disc): the batch went back whole.  Its
        // records are merged again one commit each, so that those before
        // the one that no longer goes in stay, and that one is named.
        MergeOutcome again;
        committed = merge_replay_each(&run, batch_first, kept, &again);
        outcome->added += again.added;
        outcome->updated += again.updated;
      }
      e = committed ? committed : failure;
      continue;
    }
    // A record failed part of the way: the batch goes back as it was, and
    // the records of it merged before the failing one are merged again.
    leave_edit(&run);
    e = blockfile_end_update(failure);
    if (!own_commits || kept == 0) break;
    MergeOutcome again;
    blockfile_begin_update();
    Err replayed = merge_replay(&run, batch_first, kept, &again);
    leave_edit(&run);
    replayed = blockfile_end_update(replayed);
    if (!replayed) {
      outcome->added += again.added;
      outcome->updated += again.updated;
    }
  }
  if (!e) e = raise_serial_after_keep_ids(source, destination, flags);
  if (!e) e = request_escape_poll(100);
  if (!e) request_escape_poll(101).ignore();
  // Inside a caller's bracket a failure takes everything back.
  if (e && !own_commits) outcome->added = outcome->updated = 0;
  if (run.bulk_open) leave_edit(&run);
  if (run.adder && run.adder != run.to) e = cursor_close(run.adder, e);
  e = cursor_close(run.to, e);
  e = cursor_close(run.from, e);
  return recbuf_free(&run.match.keys, e);
}

namespace {

// The key fields of a table in key order, its surrogate apart.
std::vector<FieldDesc*> key_fields_of(TableDesc* t, FieldDesc** surrogate_out) {
  std::vector<FieldDesc*> keys;
  *surrogate_out = nullptr;
  for (FieldDesc* f = field_first(t); f && (f->flags & kFieldKey); f = f->next) {
    if (f->flags & kFieldSurrogate) *surrogate_out = f;
    else keys.push_back(f);
  }
  return keys;
}

FieldDesc* source_of(const std::vector<MergePair>& pairs, const FieldDesc* destination) {
  for (const MergePair& p : pairs)
    if (p.source && p.destination == destination) return p.source;
  return nullptr;
}

}  // namespace

bool merge_appends_in_key_order(TableDesc* source, TableDesc* destination, const std::vector<MergePair>& pairs) {
  FieldDesc* source_surrogate = nullptr;
  FieldDesc* destination_surrogate = nullptr;
  const std::vector<FieldDesc*> from = key_fields_of(source, &source_surrogate);
  const std::vector<FieldDesc*> to = key_fields_of(destination, &destination_surrogate);
  if (to.size() > from.size()) return false;
  constexpr uint32_t kOrderFlags = kFieldKey | kFieldDescending | kFieldTerritoryMask;
  for (size_t i = 0; i < to.size(); ++i) {
    // The source walks in its own key order: the values must sort the same
    // way on both sides, as the same type under the same flags.
    if (source_of(pairs, to[i]) != from[i]) return false;
    if ((from[i]->flags & kOrderFlags) != (to[i]->flags & kOrderFlags)) return false;
    if (field_value_type(from[i]) != field_value_type(to[i])) return false;
  }
  FieldDesc* surrogate_from = destination_surrogate ? source_of(pairs, destination_surrogate) : nullptr;
  // New numbers rise, so records equal in the key fields still come in
  // order; kept ids do only when the source orders its equal keys by them.
  if (!surrogate_from) return true;
  return surrogate_from == source_surrogate && from.size() == to.size();
}

bool merge_block_copy_applies(TableDesc* source, TableDesc* destination, uint32_t flags,
                              const MergeSettings& settings) {
  std::vector<MergePair> pairs;
  if (settings.record_by_record || merge_pair_fields(source, destination, flags, &pairs)) return false;
  return block_copy_applies(source, destination, pairs, settings, flags);
}

Err merge_tables(TableDesc* source, TableDesc* destination, uint32_t flags, MergeOutcome* outcome) {
  return merge_tables_ex(source, destination, flags, kMapAddIfNotFound, outcome);
}

namespace {

// Installed once at start-up, read by every merge.
struct ValueQuestion {
  MergeValueQuestion question = nullptr;
  void* context = nullptr;
  MergeMapWindow map_window = nullptr;
};
ValueQuestion& value_question() {
  static ValueQuestion q;
  return q;
}

}  // namespace

void merge_set_value_question(MergeValueQuestion question, void* context) {
  value_question().question = question;
  value_question().context = context;
}
bool merge_set_value_question_installed() { return value_question().question != nullptr; }

void merge_set_map_window(MergeMapWindow open) { value_question().map_window = open; }
bool merge_set_map_window_installed() { return value_question().map_window != nullptr; }

void merge_set_remote_runner(RemoteMergeRunner runner) { remote_runner() = runner; }
bool merge_set_remote_runner_installed() { return remote_runner() != nullptr; }

MergeSettings merge_settings_for(uint32_t flags) {
  MergeSettings settings;
  if (!(flags & kMergeNoWindows)) {
    settings.question = value_question().question;
    settings.question_context = value_question().context;
  }
  return settings;
}

bool merge_pairing_needs_user(const std::vector<MergePair>& pairs, uint32_t flags) {
  if (!(flags & kMergeKeepIds)) return true;
  bool destination_alone = false, source_alone = false;
  for (const MergePair& p : pairs) {
    if (p.destination && !p.source) destination_alone = true;
    if (p.source && !p.destination && p.source->type != kTypeFormula) source_alone = true;
  }
  return destination_alone && source_alone;
}

bool merge_source_empty_local(TableDesc* source) {
  DatabaseHandle* h = source && source->real_table ? local_database(source) : nullptr;
  return h && h->link.record_count(tabledesc_number(source)) == 0;
}

Err merge_start(DatabaseCatalogue* source_catalogue, TableDesc* source, DatabaseCatalogue* destination_catalogue,
                TableDesc* destination, MergeCompletion completion, MergeCleanup cleanup, void* argument,
                uint32_t flags) {
  Err e;
  // A keep-ids merge from an empty table of a local database has nothing
  // for the user to pair: it runs at once, without windows.
  if ((flags & (kMergeKeepIds | kMergeNoWindows)) == kMergeKeepIds && merge_source_empty_local(source))
    flags |= kMergeNoWindows;
  const MergeSettings settings = merge_settings_for(flags);
  if (!(flags & (kMergeNoWindows | kMergeEveryTable)) && value_question().map_window && source && destination) {
    std::vector<MergePair> pairs;
    e = merge_pair_fields(source, destination, flags, &pairs);
    if (!e && merge_pairing_needs_user(pairs, flags)) {
      MergeRequest request;
      request.source_catalogue = source_catalogue;
      request.source = source;
      request.destination_catalogue = destination_catalogue;
      request.destination = destination;
      request.completion = completion;
      request.cleanup = cleanup;
      request.argument = argument;
      request.flags = flags;
      return value_question().map_window(request);
    }
    if (e) return cleanup ? cleanup(argument, e) : e;
  }
  // The whole merge is one update bracket: a failure at any record, Escape,
  // "Give up", a full disc or a process that stops leaves the destination
  // as it was before.
  blockfile_begin_update();
  if (flags & kMergeEveryTable) {
    if (!source_catalogue || !destination_catalogue) {
      e = err_make(1, "ErNoFlds1");
    } else {
      for (TableDesc* t = cat_next_real_table(source_catalogue, nullptr); t && !e;
           t = cat_next_real_table(source_catalogue, t)) {
        TableDesc* match = cat_find_table(destination_catalogue, tabledesc_number(t));
        if (match) e = merge_tables_with(t, match, flags, settings, nullptr);
      }
    }
  } else if (!source) {
    e = err_make(1, "ErNoFlds1");
  } else if (!destination) {
    e = err_make(1, "ErNoFlds2");
  } else {
    e = merge_tables_with(source, destination, flags, settings, nullptr);
  }
  e = blockfile_end_update(std::move(e));
  if (!e && completion) e = completion(argument);
  return cleanup ? cleanup(argument, e) : e;
}

}  // namespace qb::transfer
