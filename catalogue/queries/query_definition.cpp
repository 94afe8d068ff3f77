/*
 * Turns a query model into a block of tagged chunks and back, and checks or lists such a block
 * without a model. Reading, checking and listing share walk_entries, which decodes a chunk into an
 * Entry, tests its lengths and ordinals and hands it to a visitor. Tables and joins are tied by
 * ordinals: the writer numbers the tables it keeps before it writes a join, and the reader gives
 * its new tables the same numbers so that the joins can find them.
 */
#include "catalogue/queries/query_definition.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/chunk_block.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_model.h"
#include "fields/field_desc.h"

namespace {

// Payload offsets (the entry's own offsets less its 8-byte head).
constexpr long kTableNumberAt = 0;
// Four words at 4, 8, 12 and 16, so the scroll word follows at 20.
constexpr long kTableBoxAt = 4;
constexpr long kTableScrollAt = 20;
constexpr long kTableFlagsAt = 24;
// Also the payload length of an entry without an alias (36 - 8 = 28): a longer payload is the sign
// that one follows.
constexpr long kTableAliasAt = 28;
constexpr long kMaxName = 255;

ChunkSpan span_of(const char* block, long length) { return {reinterpret_cast<const uint8_t*>(block), length}; }

// One field reference read from a join entry.
struct FieldRef {
  int32_t ordinal = -1;
  uint32_t id = 0;
  const char* name = "";
};

// Leaves *at on whatever follows the reference. A name of four letters read at 4 takes 8 bytes of
// words and 5 bytes of text padded to 8, so *at becomes 20.
Err read_ref(ChunkSpan payload, long* at, const char* source, FieldRef* ref) {
  uint32_t ordinal = 0;
  if (!span_word(payload, *at, &ordinal) || !span_word(payload, *at + 4, &ref->id)) return chunk_damaged(source);
  ref->ordinal = static_cast<int32_t>(ordinal);
  long pos = *at + 8;
  long length = 0;
  QB_TRY(span_cstring(payload, &pos, &ref->name, &length, source));
  *at = *at + 8 + round_up4(length + 1);
  // The name may end inside the payload while its padding runs past it. Equality is allowed, as
  // the second reference ends where the entry does.
  if (*at > payload.length) return chunk_damaged(source);
  return Err();
}

// The walk that both the reader and the checks share: every entry is
// checked before any of it is used.
struct Entry {
  uint32_t tag = 0;
  // table entry
  int32_t number = 0;
  int32_t box[4] = {};
  int32_t scroll = 0;
  uint32_t flags = 0;
  // Null when the entry has none, which the reader keeps apart from an alias that is present but
  // empty.
  const char* alias = nullptr;
  // join entry
  uint32_t type = 0;
  FieldRef left, right;
};

// The visitor gets a fresh Entry for each chunk, so the fields of the other kind hold their
// defaults, and an entry of an unknown tag carries its tag alone.
template <class Visit>
Err walk_entries(const char* block, long length, const char* source, Visit visit) {
  // Counts the table entries met so far. A join can name only tables that stand before it, which
  // is why the writer puts the tables first.
  int tables = 0;
  return chunk_walk(span_of(block, length), source, [&](const Chunk& c) -> Err {
    Entry e;
    e.tag = c.tag;
    if (c.tag == kChunkQueryTable) {
      // This one test covers the seven fixed words, so the results of the span_word calls below
      // need no check.
      if (c.payload.length < kQueryTableEntrySize - kChunkHeadSize) return chunk_damaged(source);
      uint32_t w = 0;
      span_word(c.payload, kTableNumberAt, &w);
      e.number = static_cast<int32_t>(w);
      for (int i = 0; i < 4; ++i) {
        span_word(c.payload, kTableBoxAt + 4 * i, &w);
        e.box[i] = static_cast<int32_t>(w);
      }
      span_word(c.payload, kTableScrollAt, &w);
      e.scroll = static_cast<int32_t>(w);
      span_word(c.payload, kTableFlagsAt, &e.flags);
      if (c.payload.length > kTableAliasAt) {
        long at = kTableAliasAt, n = 0;
        QB_TRY(span_cstring(c.payload, &at, &e.alias, &n, source));
      }
      ++tables;
    } else if (c.tag == kChunkQueryJoin) {
      if (!span_word(c.payload, 0, &e.type)) return chunk_damaged(source);
      long at = 4;
      QB_TRY(read_ref(c.payload, &at, source, &e.left));
      QB_TRY(read_ref(c.payload, &at, source, &e.right));
      // A stored ordinal above 0x7FFFFFFF turns negative in the cast, hence the lower bound. After
      // two table entries just 0 and 1 pass.
      if (e.left.ordinal < 0 || e.left.ordinal >= tables || e.right.ordinal < 0 || e.right.ordinal >= tables)
        return chunk_damaged(source);
    }
    return visit(e);
  });
}

const char* source_of(const QueryModel* model) {
  return model->catalogue ? cat_source_name(model->catalogue) : "";
}

// Appends a join as stored (the stored order is the list's order).
void append_join(QueryModel* model, QueryTable* a, int32_t fa, QueryTable* b, int32_t fb, uint32_t type) {
  // Walks the links themselves, so the new join lands at the tail even of an empty list. A join of
  // the same fields in the same direction is not added again, and the first one's flags stand.
  QueryJoin** at = &model->joins;
  for (; *at; at = &(*at)->next) {
    const QueryJoin* j = *at;
    if (j->a.table == a && j->a.field == fa && j->b.table == b && j->b.field == fb) return;
  }
  auto* j = new QueryJoin;
  j->a = {a, fa};
  j->b = {b, fb};
  j->flags = type;
  *at = j;
}

// The table's ordinal must already be set, so this runs after the table loop of the same pass. A
// field that cannot be found is written with id 0 and an empty name.
void put_ref(ChunkWriter& w, const QueryTable* table, int32_t position) {
  const FieldDesc* f = query_table_field(table, position);
  char name[kMaxName + 1] = "";
  if (f) field_display_name(f, query_table_fields(table), name, sizeof name);
  w.put_word(static_cast<uint32_t>(table->ordinal));
  w.put_word(f ? f->id : 0);
  w.put_cstring(name);
  w.pad_to_word();
}

bool stored(const QueryTable* t) { return t && !(t->flags & kQTableRemove); }

}  // namespace

// An alias clash shows up only in the second walk, so tables read before it are then already in
// the model.
Err query_read_definition(QueryModel* model, const char* block, long length, bool* store_back) {
  *store_back = false;
  const char* source = source_of(model);
  // Check the whole block first, so that a damaged one adds nothing.
  QB_TRY(walk_entries(block, length, source, [](const Entry&) { return Err(); }));
  int32_t ordinal = 0;
  return walk_entries(block, length, source, [&](const Entry& e) -> Err {
    if (e.tag == kChunkQueryTable) {
      // Taken before the item is looked up: with entries 0, 1 and 2 and the item of 1 gone, the
      // tables get 0 and 2, and joins naming 2 still reach the right one.
      const int32_t mine = ordinal++;
      CatalogueItem* item = model->catalogue ? cat_find_item_by_number(model->catalogue, e.number) : nullptr;
      QueryTable* t = nullptr;
      // A failure to make the table is treated like a missing item: the entry is skipped and the
      // read goes on.
      if (!item || query_table_new(model, item, nullptr, mine, &t)) {
        *store_back = true;
        return Err();
      }
      std::memcpy(t->box, e.box, sizeof t->box);
      t->scroll = e.scroll;
      t->flags = e.flags;
      if (e.alias) {
        std::string alias(e.alias, strnlen(e.alias, kMaxName));
        if (query_table_find_by_title(model, alias.c_str(), t)) return err_make(0, "ErTabNm", alias.c_str());
        // A stored alias is kept as stored, even one equal to the item's name.
        t->has_alias = true;
        t->alias = alias;
      }
      if (t->box[0] >= 0) {
        // A box stored inside out has no width of its own: it is measured
        // anew, as a collapsed one is.
        if (t->box[2] < t->box[0]) t->box[2] = t->box[0];
        query_table_measure(t, t->box);
      }
      return Err();
    }
    if (e.tag == kChunkQueryJoin) {
      QueryTable* a = query_table_by_ordinal(model, e.left.ordinal);
      QueryTable* b = query_table_by_ordinal(model, e.right.ordinal);
      // A missing table also gives -1, so the test below covers lost tables and lost fields alike.
      const int32_t fa = a ? query_table_find_field(a, e.left.name, e.left.id) : -1;
      const int32_t fb = b ? query_table_find_field(b, e.right.name, e.right.id) : -1;
      if (fa < 0 || fb < 0 || a == b) {
        *store_back = true;
        return Err();
      }
      // The hook is optional; without it the types are not compared. An error from it drops this
      // join but does not end the read.
      if (query_model_services().join_check_types) {
        if (query_model_services().join_check_types(query_table_field(a, fa), query_table_field(b, fb))) {
          *store_back = true;
          return Err();
        }
      }
      append_join(model, a, fa, b, fb, e.type);
      return Err();
    }
    *store_back = true;  // an entry of another kind is passed over
    return Err();
  });
}

Err query_write_definition(QueryModel* model, FlexAnchor* block, long* length) {
  // The callback runs once to measure and once to write, so both runs must produce the same bytes.
  // The ordinals therefore restart inside it, and the box is corrected in a copy, not in the
  // table.
  return chunk_write_block(block, length, [&](ChunkWriter& w) -> Err {
    int32_t ordinal = 0;
    for (QueryTable* t = model->tables; t; t = t->next) {
      if (!stored(t)) {
        t->ordinal = -1;
        continue;
      }
      t->ordinal = ordinal++;
      // Zero means not measured yet, and the correction below compares against the natural sizes.
      if (t->natural_height == 0) query_table_measure(t, nullptr);
      int32_t box[4];
      std::memcpy(box, t->box, sizeof box);
      // The correction undoes what reading does to a placed box (x0 >= 0),
      // which is measured anew; an unplaced box is read as it is, so it is
      // written as it is, else each save would narrow it again.
      const auto span = [](int32_t lo, int32_t hi) { return static_cast<int64_t>(hi) - lo; };
      // With a natural size of 90 by 150, box 10,20,110,220 is stored as 10,220,10,220. With a
      // natural height of 300 x1 becomes 80 instead, and as the width of 70 is below 90 it stays
      // so. The width test must come second, since it uses the reduced x1.
      if (box[0] >= 0) {
        if (span(box[1], box[3]) >= t->natural_height)
          box[1] = box[3];
        else if (box[2] > box[0])
          box[2] = static_cast<int32_t>(static_cast<uint32_t>(box[2]) - 30u);
        if (span(box[0], box[2]) >= t->natural_width) box[2] = box[0];
      }
      const long start = w.begin_chunk(kChunkQueryTable);
      w.put_word(static_cast<uint32_t>(t->item ? t->item->number : -1));
      for (int32_t v : box) w.put_word(static_cast<uint32_t>(v));
      w.put_word(static_cast<uint32_t>(t->scroll));
      w.put_word(t->flags);
      if (t->has_alias) {
        w.put_cstring(t->alias.substr(0, kMaxName).c_str());
        w.pad_to_word();
      }
      w.end_chunk(start);
    }
    for (const QueryJoin* j = model->joins; j; j = j->next) {
      // A table left out has ordinal -1, which walk_entries would reject as damage.
      if (!stored(j->a.table) || !stored(j->b.table)) continue;
      const long start = w.begin_chunk(kChunkQueryJoin);
      w.put_word(j->flags);
      put_ref(w, j->a.table, j->a.field);
      put_ref(w, j->b.table, j->b.field);
      w.end_chunk(start);
    }
    return Err();
  });
}

// Walks the chunk frames and tags without decoding the entries, so it needs no model and no source
// name.
bool query_definition_has_several_tables(const char* block, long length) {
  int n = 0;
  Err e = chunk_walk(span_of(block, length), "", [&](const Chunk& c) {
    if (c.tag == kChunkQueryTable) ++n;
    return Err();
  });
  return !e && n >= 2;
}

// On an error the summary holds the counts reached before the damaged entry.
Err query_definition_check(const char* block, long length, const char* source, QueryDefinitionSummary* summary) {
  *summary = {};
  return walk_entries(block, length, source, [&](const Entry& e) {
    if (e.tag == kChunkQueryTable) ++summary->tables;
    if (e.tag == kChunkQueryJoin) ++summary->joins;
    return Err();
  });
}

Err query_definition_describe(const char* block, long length, const char* source, std::string* out) {
  out->clear();
  int ordinal = 0;
  return walk_entries(block, length, source, [&](const Entry& e) {
    // Room for a join's two names of 255 bytes, 510 in all, beside its numbers; snprintf cuts
    // anything longer.
    char line[700];
    if (e.tag == kChunkQueryTable) {
      std::snprintf(line, sizeof line, "table %d: item %d box %d,%d,%d,%d scroll %d flags 0x%X%s%s\n", ordinal++,
                    e.number, e.box[0], e.box[1], e.box[2], e.box[3], e.scroll, e.flags, e.alias ? " as " : "",
                    e.alias ? e.alias : "");
    } else if (e.tag == kChunkQueryJoin) {
      std::snprintf(line, sizeof line, "join type %u: %d.'%s' = %d.'%s'\n", e.type, e.left.ordinal, e.left.name,
                    e.right.ordinal, e.right.name);
    } else {
      std::snprintf(line, sizeof line, "entry 0x%X\n", e.tag);
    }
    out->append(line);
    return Err();
  });
}
