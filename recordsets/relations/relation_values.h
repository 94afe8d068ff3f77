// What the upkeep of relations (recordsets/relations/relation_upkeep.h) works with:
// owned copies of some fields' values, their order, and walks over the
// records of a table that hold given values.  Nothing outside the
// relation and result upkeep files includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "fields/value_compare.h"
#include "host/base/error.h"

struct RecordBuffer;
struct RecordCursor;

namespace rel_upkeep {

// Owned copies of some fields' values.
struct Values {
  Values() = default;
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  ~Values() {
    for (size_t i = 0; i < types.size(); ++i) value_release(types[i], &v[i], Err()).ignore();
  }
  std::vector<FieldType> types;
  std::unique_ptr<TypedValue[]> v;
};

// Values in a collation order, for maps: field by field as the fields
// compare (the types are the values' own).
struct ValuesLess {
  const std::vector<FieldDesc*>* fields = nullptr;
  bool operator()(const std::shared_ptr<Values>& a, const std::shared_ptr<Values>& b) const {
    for (size_t i = 0; i < a->types.size(); ++i) {
      const FieldType type = a->types[i];
      const bool an = value_is_null(type, a->v[i]), bn = value_is_null(type, b->v[i]);
      if (an != bn) return an;
      if (an) continue;
      const int c = value_compare(type, field_territory((*fields)[i]), a->v[i], b->v[i]);
      if (c) return c < 0;
    }
    return false;
  }
};

// The fields' values in the record (the stored ones with `stored_only`).
Err read_values(const std::vector<FieldDesc*>& fields, RecordBuffer* b, int stored_only, Values* out);
Err copy_values(const Values& from, Values* to);
bool any_null(const Values& values);
bool same_values(const std::vector<FieldDesc*>& fields, const Values& a, const Values& b);
// Whether the record's fields hold the values (a null matches nothing).
Err record_matches(const std::vector<FieldDesc*>& fields, RecordBuffer* b, const Values& want, bool* yes);
// The table's key fields in key order: the leading run of key fields.
std::vector<FieldDesc*> key_fields(TableDesc* table);
// Whether the fields are the first fields.size() key fields of the table,
// in any order: records holding given values in them then lie together in
// key order.
bool lead_the_key(TableDesc* table, const std::vector<FieldDesc*>& fields);
// Whether two buffers hold the same stored record of one table.
bool same_record(const RecordBuffer* a, const RecordBuffer* b);
// Reads the record at an absolute position; *there false past the ends.
Err read_at(RecordCursor* c, int32_t position, bool* there);

// Walks the records of a table whose fields hold given values.  When the
// fields lead the table's key the walk is a key range: a seek to its start
// and steps to its end.  Otherwise every record is looked at.
class MatchWalk {
 public:
  MatchWalk(RecordCursor* c, const std::vector<FieldDesc*>& fields, const Values& want);
  // The next record that holds the values (the first on the first call),
  // read into the cursor; *found false when there is none left.
  Err next(bool* found);

 private:
  Err matches_here(bool* yes);
  // Seeks the values with the key's other fields null, then settles on the
  // first record of the range whichever way nulls sort among the key's values.
  Err range_start(bool* found);
  Err step_in_range(bool* found);

  RecordCursor* c_;
  const std::vector<FieldDesc*>& fields_;
  const Values& want_;
  bool ranged_;
  bool started_ = false;
};

// How many times the upkeep has read a related table whole on this thread
// (each walk over every record counts once).
uint64_t& whole_reads();

// Reads every record of the table once (a whole read), handing `each` the
// values of `fields` of each record where none is null, with the record in
// `record`.  Records with a null among them relate to nothing and are passed by.
Err each_linked_record(TableDesc* table, const std::vector<FieldDesc*>& fields,
                       const std::function<Err(std::shared_ptr<Values> link, RecordBuffer* record)>& each);

// Whether a record of the table other than `skip`'s stored one holds the
// values.
Err any_match(TableDesc* table, const std::vector<FieldDesc*>& fields, const Values& want, const RecordBuffer* skip,
              bool* found);

}  // namespace rel_upkeep
