#include "recordsets/relations/relation_deletes.h"
#include "host/base/internal_fault.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "recordsets/relations/relation_values.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"

namespace rel_upkeep {
namespace {

// A record met by a delete's closure: its key and, for every relation
// whose primary table is its table, its link values there.
struct Met {
  std::shared_ptr<Values> key;
  std::map<size_t, std::shared_ptr<Values>> primary;
};

// What a delete takes with it: every record the cascading relations reach
// from the deleted record, each once.  Related records that lead their
// table's key are sought as key ranges; for any other relation its related
// table is read once and its records kept by their link values.
class DeleteClosure {
 public:
  // The relations are copied: a closure kept from a delete's check to its
  // cascade outlives the lists it was made from.
  DeleteClosure(const std::vector<Relation>& all, const std::vector<BrokenRelation>& broken)
      : all_(all), broken_(broken) {}
  DeleteClosure(const DeleteClosure&) = delete;
  DeleteClosure& operator=(const DeleteClosure&) = delete;

  // A record to delete (its stored values): it is taken, and what hangs
  // from it is reached by `expand`.
  Err add_root(TableDesc* table, RecordBuffer* record) {
    auto top = std::make_unique<Met>();
    QB_TRY(meet(table, record, 1, top.get()));
    taken(table).insert(top->key);
    roots_.emplace_back(table, std::move(top));
    return Err();
  }

  // Works out what deleting the roots takes, or the refusal of a relation
  // that does not cascade.  A root reached from another is no refusal.
  Err expand() {
    std::vector<std::pair<size_t, std::shared_ptr<Values>>> work;  // relation, link values
    for (const auto& [table, top] : roots_)
      for (const auto& [k, values] : top->primary)
        if (!any_null(*values)) work.emplace_back(k, values);
    for (size_t w = 0; w < work.size(); ++w) {
      const size_t k = work[w].first;
      const Relation& r = all_[k];
      std::vector<const Met*> related;
      QB_TRY(related_of(k, *work[w].second, &related));
      for (const Met* m : related) {
        if (!taken(r.related).insert(m->key).second) continue;
        if (!r.cascade_delete) return err_make(0, "ErIntegrity2", name_of(r.related));
        QB_TRY(broken_for(broken_, r.related));
        order_.emplace_back(r.related, m->key);
        for (const auto& [below, values] : m->primary)
          if (!any_null(*values)) work.emplace_back(below, values);
      }
    }
    return Err();
  }

  // Deletes what was reached, the last reached first (so that every
  // record goes before the record it hangs from), then, `with_roots`, the
  // roots from the last.  Their own notices pass them over
  // (rel_change_notice asks `holds`).  `progress` hears of each delete.
  Err delete_all(bool with_roots, const std::function<Err(size_t, size_t)>& progress) {
    const size_t count = order_.size() + (with_roots ? roots_.size() : 0);
    for (size_t done = 0; done < count; ++done) {
      if (progress) QB_TRY(progress(done, count));
      const size_t k = count - 1 - done;
      TableDesc* table = k < order_.size() ? order_[k].first : roots_[k - order_.size()].first;
      const Values& key = k < order_.size() ? *order_[k].second : *roots_[k - order_.size()].second->key;
      RecordCursor* c = nullptr;
      QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
      MatchWalk by_key(c, keys_of(table), key);
      bool found = false;
      Err e = by_key.next(&found);
      if (!e && found) e = cursor_delete(c, 0);
      QB_TRY(cursor_close(c, e));
    }
    return Err();
  }

  // Whether the record (its stored key) is one this closure deletes.
  bool holds(TableDesc* table, RecordBuffer* record) const {
    const auto found = taken_.find(table);
    if (found == taken_.end()) return false;
    auto key = std::make_shared<Values>();
    if (read_values(keys_.at(table), record, 1, key.get())) return false;
    return found->second.count(key) > 0;
  }

  bool empty() const { return order_.empty(); }

 private:
  using KeySet = std::set<std::shared_ptr<Values>, ValuesLess>;

  const std::vector<FieldDesc*>& keys_of(TableDesc* table) {
    auto known = keys_.find(table);
    if (known == keys_.end()) known = keys_.emplace(table, key_fields(table)).first;
    return known->second;
  }
  KeySet& taken(TableDesc* table) {
    auto known = taken_.find(table);
    if (known == taken_.end()) known = taken_.emplace(table, KeySet(ValuesLess{&keys_of(table)})).first;
    return known->second;
  }

  // The record's key and link values (stored ones with `stored_only`).
  Err meet(TableDesc* table, RecordBuffer* b, int stored_only, Met* out) {
    out->key = std::make_shared<Values>();
    QB_TRY(read_values(keys_of(table), b, stored_only, out->key.get()));
    for (size_t k = 0; k < all_.size(); ++k) {
      if (all_[k].primary != table) continue;
      auto values = std::make_shared<Values>();
      QB_TRY(read_values(all_[k].primary_fields, b, stored_only, values.get()));
      out->primary[k] = std::move(values);
    }
    return Err();
  }

  // The records of relation k's related table whose link values are these.
  Err related_of(size_t k, const Values& values, std::vector<const Met*>* out) {
    const Relation& r = all_[k];
    if (lead_the_key(r.related, r.related_fields)) {
      RecordCursor* c = nullptr;
      QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
      MatchWalk walk(c, r.related_fields, values);
      Err e;
      for (;;) {
        bool found = false;
        if ((e = walk.next(&found)) || !found) break;
        met_.push_back(std::make_unique<Met>());
        if ((e = meet(r.related, cursor_record_buffer(c), 0, met_.back().get()))) break;
        out->push_back(met_.back().get());
      }
      return cursor_close(c, e);
    }
    auto known = read_.find(k);
    if (known == read_.end()) {
      auto links = std::make_unique<LinkMap>(ValuesLess{&r.related_fields});
      QB_TRY(each_linked_record(r.related, r.related_fields, [&](std::shared_ptr<Values> link, RecordBuffer* record) {
        met_.push_back(std::make_unique<Met>());
        QB_TRY(meet(r.related, record, 0, met_.back().get()));
        links->emplace(std::move(link), met_.back().get());
        return Err();
      }));
      known = read_.emplace(k, std::move(links)).first;
    }
    // Values are looked up among values of their own types only.
    for (size_t i = 0; i < r.related_fields.size(); ++i)
      if (field_value_type(r.related_fields[i]) != values.types[i])
        return internal_fault("A relation between fields of different types");
    auto wanted = std::make_shared<Values>();
    QB_TRY(copy_values(values, wanted.get()));
    const auto range = known->second->equal_range(wanted);
    for (auto it = range.first; it != range.second; ++it) out->push_back(it->second);
    return Err();
  }

  using LinkMap = std::multimap<std::shared_ptr<Values>, const Met*, ValuesLess>;

  const std::vector<Relation> all_;
  const std::vector<BrokenRelation> broken_;
  std::map<TableDesc*, std::vector<FieldDesc*>> keys_;
  std::map<TableDesc*, KeySet> taken_;
  std::map<size_t, std::unique_ptr<LinkMap>> read_;  // per relation read whole
  std::vector<std::unique_ptr<Met>> met_;
  std::vector<std::pair<TableDesc*, std::shared_ptr<Values>>> order_;
  std::vector<std::pair<TableDesc*, std::unique_ptr<Met>>> roots_;
};

// The deletes a cascade is making, innermost last, per catalogue: their
// own notices have nothing left to check or cascade.
struct ActiveCascade {
  DatabaseCatalogue* catalogue;
  const DeleteClosure* closure;
};
thread_local std::vector<ActiveCascade> t_cascades;

// What the check before a cursor's delete worked out, kept for the cascade
// after it, so that a related table read whole is read once per delete.
// The store calls the check and then, with no notice of relations between,
// the cascade; any other notice forgets it.
struct CheckedDelete {
  DatabaseCatalogue* catalogue = nullptr;
  const void* writer = nullptr;
  TableDesc* table = nullptr;
  std::unique_ptr<DeleteClosure> closure;
};
thread_local CheckedDelete t_checked;

}  // namespace

void forget_checked_delete() { t_checked = CheckedDelete(); }

Err delete_check(DatabaseCatalogue* catalogue, const void* writer, const std::vector<Relation>& all,
                 const std::vector<BrokenRelation>& broken, TableDesc* table, RecordBuffer* record) {
  forget_checked_delete();
  auto closure = std::make_unique<DeleteClosure>(all, broken);
  QB_TRY(closure->add_root(table, record));
  QB_TRY(closure->expand());
  t_checked.catalogue = catalogue;
  t_checked.writer = writer;
  t_checked.table = table;
  t_checked.closure = std::move(closure);
  return Err();
}

Err delete_cascade(DatabaseCatalogue* catalogue, const void* writer, const std::vector<Relation>& all,
                   const std::vector<BrokenRelation>& broken, TableDesc* table, RecordBuffer* record) {
  std::unique_ptr<DeleteClosure> closure;
  // The check's closure serves when it is this very delete's: the same
  // cursor deleting the same record of the same table.
  if (t_checked.closure && t_checked.catalogue == catalogue && t_checked.writer == writer && t_checked.table == table &&
      t_checked.closure->holds(table, record))
    closure = std::move(t_checked.closure);
  forget_checked_delete();
  if (!closure) {
    closure = std::make_unique<DeleteClosure>(all, broken);
    QB_TRY(closure->add_root(table, record));
    QB_TRY(closure->expand());
  }
  if (closure->empty()) return Err();
  t_cascades.push_back({catalogue, closure.get()});
  Err e = closure->delete_all(false, nullptr);
  t_cascades.pop_back();
  return e;
}

Err delete_records(DatabaseCatalogue* catalogue, const std::vector<Relation>& all,
                   const std::vector<BrokenRelation>& broken, RecordCursor* c, const std::vector<int32_t>& positions,
                   const std::function<Err(size_t, size_t)>& progress) {
  QB_TRY(broken_for(broken, cursor_table(c)));
  DeleteClosure closure(all, broken);
  for (int32_t position : positions) {
    QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
    if (position >= 0) QB_TRY(closure.add_root(cursor_table(c), cursor_record_buffer(c)));
  }
  QB_TRY(closure.expand());
  t_cascades.push_back({catalogue, &closure});
  Err e = closure.delete_all(true, progress);
  t_cascades.pop_back();
  return e;
}

bool deleted_by_cascade(DatabaseCatalogue* catalogue, TableDesc* table, RecordBuffer* record) {
  for (const ActiveCascade& a : t_cascades)
    if (a.catalogue == catalogue && a.closure->holds(table, record)) return true;
  return false;
}

}  // namespace rel_upkeep
