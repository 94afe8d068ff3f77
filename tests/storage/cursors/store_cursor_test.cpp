#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "net/transport/rpc_calls.h"
#include "storage/trees/bulk_load.h"
#include "storage/trees/mem_tree_file.h"
#include "storage/cursors/store_chains.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree_internal.h"
#include "tree_support.h"

namespace QB_FILE_NS {

using namespace treetest;

constexpr uint32_t kTable = 6;

class Cursor {
 public:
  explicit Cursor(TreeFile* f, uint32_t table = kTable) {
    EXPECT_FALSE(store_cursor_open(f, table, &c));
    EXPECT_FALSE(buffer_create(64, &b));
  }
  ~Cursor() {
    EXPECT_FALSE(store_cursor_free(&c, Err()));
    buffer_free(&b, Err()).ignore();
  }
  // Moves and gives the key's number (key_of), or -1 for no record.
  int64_t move(int32_t request, Err* error = nullptr) {
    int32_t r = request;
    uint32_t count, stamp;
    Err e = store_cursor_read(c, &r, &count, &stamp, nullptr, b);
    if (error) *error = e;
    EXPECT_TRUE(error || !e) << e.text();
    if (e || !buffer_has_record(b)) return -1;
    const uint8_t* p = buffer_bytes(b);
    return (static_cast<int64_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
  StoreCursor* c = nullptr;
  ByteBuffer* b = nullptr;
};

class StoreCursorTest : public ::testing::Test {
 protected:
  StoreCursorTest() : f_(512), t_(&f_, kTable) {}
  // Keys 0, 10, 20, ... over many small leaves.
  void fill(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) ASSERT_FALSE(t_.insert(key_of(i * 10), part_of(i, 40)));
  }
  KeyRef key(uint32_t n) { return t_.load(t_.image(), key_of(n), {}); }

  MemTreeFile f_;
  TableDriver t_;
};

TEST_F(StoreCursorTest, MovesWalkTheLeafChainBothWays) {
  fill(200);
  Cursor c(&f_);
  EXPECT_EQ(c.move(kMoveFirst), 0);
  for (int i = 1; i < 200; ++i) ASSERT_EQ(c.move(kMoveNext), i * 10);
  EXPECT_EQ(c.move(kMoveNext), -1);  // past the end: no record, no error
  EXPECT_EQ(c.move(kMovePrevious), 1990);
  EXPECT_EQ(c.move(kMoveLast), 1990);
  for (int i = 198; i >= 0; --i) ASSERT_EQ(c.move(kMovePrevious), i * 10);
  EXPECT_EQ(c.move(kMovePrevious), -1);
  EXPECT_EQ(c.move(kMoveNext), 0);
  EXPECT_EQ(c.move(kMoveCurrent), 0);
  EXPECT_EQ(c.move(123), 1230);
  EXPECT_EQ(c.c->record, 123);
  EXPECT_EQ(c.move(200), -1);
  EXPECT_EQ(c.move(kMovePrevious), 1990);
}

TEST_F(StoreCursorTest, AnEmptyTableHasNoRecords) {
  Cursor c(&f_);
  EXPECT_EQ(c.move(0), -1);
  EXPECT_EQ(c.move(kMoveFirst), -1);
  EXPECT_EQ(c.move(kMoveLast), -1);
  EXPECT_EQ(c.move(kMoveNext), -1);
  EXPECT_FALSE(buffer_has_record(c.b));
}

TEST_F(StoreCursorTest, WalksStepOverEmptyLeaves) {
  fill(200);
  for (uint32_t i = 20; i < 180; ++i) ASSERT_FALSE(t_.remove(key_of(i * 10)));
  Cursor c(&f_);
  EXPECT_EQ(c.move(19), 190);
  EXPECT_EQ(c.move(kMoveNext), 1800);
  EXPECT_EQ(c.move(kMovePrevious), 190);
  EXPECT_EQ(t_.count(), 40u);
}

TEST_F(StoreCursorTest, PositionsFollowInsertsAndDeletesOfOthers) {
  fill(100);
  Cursor c(&f_);
  EXPECT_EQ(c.move(50), 500);
  // Inserting before it moves its number up and keeps it on its record.
  ASSERT_FALSE(t_.insert(key_of(5), part_of(1, 40)));
  EXPECT_EQ(c.c->record, 51);
  EXPECT_EQ(c.move(kMoveCurrent), 500);
  // After it: nothing moves.
  ASSERT_FALSE(t_.insert(key_of(505), part_of(1, 40)));
  EXPECT_EQ(c.c->record, 51);
  EXPECT_EQ(c.move(kMoveNext), 505);
  EXPECT_EQ(c.move(kMovePrevious), 500);
  // Deleting the record under it leaves it between entries: next reads the
  // record that followed, previous the one before.
  ASSERT_FALSE(t_.remove(key_of(500)));
  EXPECT_TRUE(store_cursor_between(c.c));
  EXPECT_EQ(c.move(kMoveNext), 505);
  ASSERT_FALSE(t_.remove(key_of(505)));
  EXPECT_EQ(c.move(kMovePrevious), 490);
  // A delete before it moves it down.
  ASSERT_FALSE(t_.remove(key_of(0)));
  EXPECT_EQ(c.move(kMoveCurrent), 490);
  EXPECT_EQ(c.c->record, 49);
}

// A record stored through a cursor is rewritten where the cursor stands
// when it is the record there and keeps its size; any other store (another
// record, another size, a cursor that stands nowhere) goes through the
// tree.  Each way the table holds what was stored, and the cursor, and
// another one, stay on their records.
TEST_F(StoreCursorTest, ARecordRewrittenWhereTheCursorStandsIsStoredThere) {
  fill(200);
  struct Case {
    int32_t stand;  // where the cursor stands (-1: nowhere)
    uint32_t key;   // the record stored
    uint32_t length;
  };
  const Case cases[] = {{70, 700, 40}, {70, 700, 44}, {70, 700, 12}, {70, 710, 40},
                        {71, 700, 40}, {-1, 700, 40}, {0, 0, 40},    {199, 1990, 40}};
  std::vector<Bytes> parts(200);
  for (uint32_t i = 0; i < 200; ++i) parts[i] = part_of(i, 40);
  Cursor c(&f_), other(&f_);
  uint32_t seed = 1000;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "standing on " << k.stand << ", storing " << k.key);
    ASSERT_EQ(other.move(69), 690);
    if (k.stand >= 0) {
      ASSERT_EQ(c.move(k.stand), k.stand * 10);
    }
    Cursor fresh(&f_);  // stands nowhere yet
    const Bytes part = part_of(++seed, k.length);
    ByteBuffer* image = nullptr;
    ASSERT_FALSE(buffer_create(64, &image));
    const KeyRef stored = t_.load(image, key_of(k.key), part);
    Err e = store_cursor_store(k.stand >= 0 ? c.c : fresh.c, &stored, &stored, image, kSurrogateKeep, nullptr, 0);
    buffer_free(&image, Err()).ignore();
    ASSERT_FALSE(e) << e.text();
    parts[k.key / 10] = part;
    ASSERT_TRUE(t_.sound());
    ASSERT_EQ(t_.count(), 200u);
    const std::vector<Record> all = t_.scan();
    for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(all[i].part, parts[i]) << "record " << i;
    if (k.stand >= 0) {
      EXPECT_EQ(c.move(kMoveCurrent), k.stand * 10);
    }
    EXPECT_EQ(other.move(kMoveNext), 700);
  }
}

// A cursor keeps the leaf it stands in through changes of that leaf (its
// slot moving with its record number), and reads records of that leaf by
// number without a descent.  Against a model of the keys: changes of every
// kind close to the cursor, its own record among them, records that grow
// and shrink (and so split and share leaves), each followed by moves
// relative to it and by number near it.
TEST_F(StoreCursorTest, ACursorFollowsChangesOfItsOwnLeaf) {
  fill(300);
  std::vector<uint32_t> model;  // the keys, in order
  for (uint32_t i = 0; i < 300; ++i) model.push_back(i * 10);
  auto index_of = [&](uint32_t key) {
    return static_cast<int64_t>(std::lower_bound(model.begin(), model.end(), key) - model.begin());
  };
  auto at = [&](int64_t r) { return r >= 0 && r < static_cast<int64_t>(model.size()) ? int64_t{model[r]} : -1; };
  std::mt19937 rng(90);
  Cursor c(&f_);
  ASSERT_EQ(c.move(150), 1500);
  int64_t r = 150;
  for (int step = 0; step < 3000 && !HasFailure(); ++step) {
    const uint32_t mine = model[r];
    // A key within a few records of the cursor's, on either side.
    const int64_t near = std::clamp<int64_t>(r + static_cast<int64_t>(rng() % 13) - 6, 0, model.size() - 1);
    const uint32_t kind = rng() % 4;
    if (kind == 0) {  // an insert just after a record near it
      const uint32_t key = model[near] + 1 + rng() % 8;
      if (!std::binary_search(model.begin(), model.end(), key)) {
        ASSERT_FALSE(t_.insert(key_of(key), part_of(step, 20 + 4 * (rng() % 15))));
        model.insert(model.begin() + index_of(key), key);
      }
    } else if (kind == 1 && model.size() > 40) {  // a delete near it, or of its own record
      ASSERT_FALSE(t_.remove(key_of(model[near])));
      model.erase(model.begin() + near);
    } else {  // a record near it rewritten, longer or shorter
      ASSERT_FALSE(t_.replace(key_of(model[near]), part_of(step, 8 + 4 * (rng() % 30))));
    }
    if (std::binary_search(model.begin(), model.end(), mine)) {
      ASSERT_EQ(c.move(kMoveCurrent), mine) << "step " << step;
      ASSERT_EQ(c.c->record, index_of(mine)) << "step " << step;
    } else {
      // Its record went: the next step reads the one that followed.
      ASSERT_EQ(c.move(kMoveNext), at(index_of(mine))) << "step " << step;
    }
    // Then by number near where it stands, and a step on either way.
    r = std::clamp<int64_t>(index_of(mine) + static_cast<int64_t>(rng() % 41) - 20, 0, model.size() - 1);
    ASSERT_EQ(c.move(static_cast<int32_t>(r)), at(r)) << "step " << step;
    ASSERT_EQ(c.move(kMoveNext), at(r + 1)) << "step " << step;
    if (r + 1 < static_cast<int64_t>(model.size())) ASSERT_EQ(c.move(kMovePrevious), at(r)) << "step " << step;
    else ASSERT_EQ(c.move(static_cast<int32_t>(r)), at(r));
  }
  EXPECT_EQ(t_.count(), model.size());
}

TEST_F(StoreCursorTest, ManyCursorsFollowRandomChanges) {
  std::mt19937 rng(5);
  std::map<Bytes, Bytes> model;
  for (uint32_t i = 0; i < 300; ++i) {
    ASSERT_FALSE(t_.insert(key_of(i * 4), part_of(i, 40)));
    model[key_of(i * 4)] = part_of(i, 40);
  }
  std::vector<std::unique_ptr<Cursor>> cursors;
  std::vector<Bytes> on;  // the key each cursor stands on
  for (int i = 0; i < 6; ++i) {
    cursors.push_back(std::make_unique<Cursor>(&f_));
    const int64_t k = cursors.back()->move(rng() % 300);
    on.push_back(key_of(static_cast<uint32_t>(k)));
  }
  for (int step = 0; step < 2000; ++step) {
    const uint32_t k = rng() % 1300;
    if (rng() % 2) {
      Err e = t_.insert(key_of(k), part_of(k, 4 * (rng() % 20)));
      if (!e) model[key_of(k)] = {};
    } else if (!model.empty()) {
      auto it = model.lower_bound(key_of(k));
      if (it == model.end()) continue;
      const Bytes gone = it->first;
      ASSERT_FALSE(t_.remove(gone));
      model.erase(it);
      // A cursor on the deleted record goes on to the one that followed.
      for (size_t i = 0; i < cursors.size(); ++i) {
        if (on[i] != gone) continue;
        const int64_t next = cursors[i]->move(kMoveNext);
        auto after = model.upper_bound(gone);
        if (after == model.end()) {
          ASSERT_EQ(next, -1);
          on[i] = model.rbegin()->first;
          ASSERT_NE(cursors[i]->move(kMoveLast), -1);
        } else {
          ASSERT_EQ(key_of(static_cast<uint32_t>(next)), after->first);
          on[i] = after->first;
        }
      }
    }
    for (size_t i = 0; i < cursors.size(); ++i) {
      const int32_t expected = static_cast<int32_t>(std::distance(model.begin(), model.find(on[i])));
      ASSERT_EQ(cursors[i]->c->record, expected) << "cursor " << i << " step " << step;
      if (step % 50 == 0) {
        const int64_t k2 = cursors[i]->move(kMoveCurrent);
        ASSERT_EQ(key_of(static_cast<uint32_t>(k2)), on[i]);
      }
    }
  }
  EXPECT_TRUE(t_.sound());
}

TEST_F(StoreCursorTest, SeekFindsTheFirstRecordNotBelowTheKey) {
  fill(100);
  Cursor c(&f_);
  bool found = false;
  ASSERT_FALSE(store_cursor_seek_key(c.c, key(250), 1, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(c.move(kMoveCurrent), 250);
  ASSERT_FALSE(store_cursor_seek_key(c.c, key(255), 1, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(c.move(kMoveCurrent), 260);
  ASSERT_FALSE(store_cursor_seek_key(c.c, key(255), -1, &found));
  EXPECT_EQ(c.move(kMoveCurrent), 250);
  ASSERT_FALSE(store_cursor_seek_key(c.c, key(5000), 1, &found));
  EXPECT_EQ(c.move(kMoveCurrent), -1);
  EXPECT_EQ(c.move(kMovePrevious), 990);
  // Every key of a leaf boundary.
  for (uint32_t k = 0; k < 1000; k += 10) {
    ASSERT_FALSE(store_cursor_seek_key(c.c, key(k), 1, &found));
    ASSERT_TRUE(found);
    ASSERT_EQ(c.move(kMoveCurrent), k);
    ASSERT_EQ(c.c->record, static_cast<int32_t>(k / 10));
  }
}

TEST_F(StoreCursorTest, UpperBoundsIncludeAnExistingKeyAndStopBeforeTheNext) {
  fill(100);
  Cursor c(&f_);
  auto bound = [&](uint32_t k, int n) {
    ByteBuffer* kb = nullptr;
    EXPECT_FALSE(buffer_create(8, &kb));
    KeyRef ref = t_.load(kb, key_of(k), {});
    bool changed = false;
    EXPECT_FALSE(store_cursor_set_key(c.c, &ref, kb, false, n, &changed));
    return changed;
  };
  EXPECT_TRUE(bound(300, 1));
  EXPECT_EQ(c.c->marks[1], 31);  // includes record 30 (key 300)
  EXPECT_FALSE(bound(305, 1));   // the same mark
  EXPECT_EQ(c.c->marks[1], 31);  // ends before key 310
  EXPECT_TRUE(bound(105, 0));
  EXPECT_EQ(c.c->marks[0], 11);
  EXPECT_TRUE(c.c->between_bits & 1);
  int32_t m;
  ASSERT_FALSE(store_cursor_mark_position(c.c, 0, &m));
  EXPECT_EQ(m, 11);
  // An insert at a keyed mark makes it locate again; others move.
  ASSERT_FALSE(t_.insert(key_of(107), part_of(1, 8)));
  EXPECT_EQ(c.c->marks[0], kMarkLocate);
  EXPECT_EQ(c.c->marks[1], 32);
  ASSERT_FALSE(store_cursor_mark_position(c.c, 0, &m));
  EXPECT_EQ(m, 11);
  ASSERT_FALSE(store_cursor_goto_mark(c.c, 0));
  EXPECT_EQ(c.move(kMoveCurrent), 107);
  // The end and unset marks.
  bool changed = false;
  ASSERT_FALSE(store_cursor_set_key(c.c, nullptr, nullptr, true, 1, &changed));
  ASSERT_FALSE(store_cursor_mark_position(c.c, 1, &m));
  EXPECT_EQ(m, 101);
  ASSERT_FALSE(store_cursor_save_bounds(c.c));
  store_cursor_clear_mark(c.c, 0);
  EXPECT_EQ(c.c->marks[0], kMarkUnset);
  ASSERT_FALSE(store_cursor_restore_bounds(c.c));
  EXPECT_EQ(c.c->marks[0], 11);
  EXPECT_EQ(c.c->marks[2], kMarkUnset);
  ASSERT_FALSE(store_cursor_mark_position(c.c, 0, &m));
  EXPECT_EQ(m, 11);
}

TEST_F(StoreCursorTest, RecordLocks) {
  fill(10);
  Cursor a(&f_), b(&f_);
  a.move(3);
  b.move(3);
  int32_t state = 0;
  ASSERT_FALSE(store_cursor_change_state(a.c, nullptr, nullptr, 1, &state));
  EXPECT_EQ(state, 2);
  EXPECT_EQ(a.c->state, 1);
  // A holder in state 1 refuses state 2 but not state 1.
  EXPECT_STREQ(store_cursor_change_state(b.c, nullptr, nullptr, 2, &state).text(),
               "Sorry, this record is already being edited");
  EXPECT_EQ(b.c->state, 0);
  ASSERT_FALSE(store_cursor_change_state(b.c, nullptr, nullptr, 1, &state));
  ASSERT_FALSE(store_cursor_change_state(b.c, nullptr, nullptr, 11, &state));
  EXPECT_EQ(b.c->state, 0);
  // A holder in state 2 refuses both.
  ASSERT_FALSE(store_cursor_change_state(a.c, nullptr, nullptr, 2, &state));
  EXPECT_EQ(a.c->state, 2);
  EXPECT_TRUE(store_cursor_change_state(b.c, nullptr, nullptr, 1, &state));
  EXPECT_TRUE(store_cursor_change_state(b.c, nullptr, nullptr, 2, &state));
  // Another record is free.
  b.move(4);
  ASSERT_FALSE(store_cursor_change_state(b.c, nullptr, nullptr, 2, &state));
  // Past the last record there is nothing to lock.
  Cursor d(&f_);
  d.move(kMoveLast);
  d.move(kMoveNext);
  EXPECT_STREQ(store_cursor_change_state(d.c, nullptr, nullptr, 1, &state).text(), "Can't lock record 10");
  // Cancel goes back to 0; a cancel with nothing to cancel reports 11.
  ASSERT_FALSE(store_cursor_change_state(a.c, nullptr, nullptr, 11, &state));
  EXPECT_EQ(a.c->state, 0);
  ASSERT_FALSE(store_cursor_change_state(a.c, nullptr, nullptr, 11, &state));
  EXPECT_EQ(state, 11);
}

TEST_F(StoreCursorTest, NewRecordStatesCallTheRecordHooks) {
  static std::vector<std::string>* calls;
  std::vector<std::string> seen;
  calls = &seen;
  RecordStateHooks h;
  h.id_is_null = [](RecordBuffer*) { return true; };
  h.new_surrogate = [](RecordBuffer*) {
    calls->push_back("new");
    return Err();
  };
  h.give_back_surrogate = [](RecordBuffer*) {
    calls->push_back("back");
    return Err();
  };
  const RecordStateHooks saved = store_record_hooks();  // the program's, from start-up
  store_set_record_hooks(h);
  fill(3);
  Cursor a(&f_);
  a.move(kMoveLast);
  a.move(kMoveNext);  // a new record stands past the last
  int32_t state = 0;
  a.c->state = 5;
  ASSERT_FALSE(store_cursor_change_state(a.c, nullptr, nullptr, 2, &state));  // becomes 7
  EXPECT_EQ(state, 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"new"}));
  seen.clear();
  ASSERT_FALSE(store_cursor_change_state(a.c, nullptr, nullptr, 11, &state));  // back to 5
  EXPECT_EQ(state, 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"back"}));
  store_set_record_hooks(saved);
}

TEST_F(StoreCursorTest, WatchersQueueChangesInTheirWindow) {
  fill(50);
  Cursor owner(&f_);
  Watcher* w = nullptr;
  ASSERT_FALSE(watcher_create(&f_, kTable, nullptr, owner.c, &w));
  owner.c->marks[0] = 10;
  owner.c->marks[1] = 20;
  watchers_refresh_windows(&f_, kTable);
  EXPECT_EQ(w->window_start, 10);
  ASSERT_FALSE(t_.insert(key_of(125), part_of(1, 8)));  // record 13
  ASSERT_FALSE(t_.insert(key_of(405), part_of(1, 8)));  // outside
  WatchedChange got[2];
  uint32_t n = 2;
  ASSERT_FALSE(watcher_take_changes(w, got, &n));
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(got[0].record, 3);
  EXPECT_EQ(got[0].delta, 1);
  // Three changes within the window collapse into everything changed.
  ASSERT_FALSE(t_.insert(key_of(115), part_of(1, 8)));
  ASSERT_FALSE(t_.remove(key_of(140)));
  ASSERT_FALSE(t_.remove(key_of(150)));
  n = 2;
  ASSERT_FALSE(watcher_take_changes(w, got, &n));
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(got[0].record, -1);
  Watcher* head = nullptr;
  watcher_attach(w, &head);
  watchers_reset(head);
  EXPECT_EQ(w->queued, 1u);
  watchers_detach_all(&head);
  EXPECT_EQ(head, nullptr);
  EXPECT_FALSE(watcher_free(&w, Err()));
}

// Walks step within a leaf from a copy of it: each change made between two
// steps (an insert, a delete, a replace of a record in the very leaf walked,
// or of another table's) shows in the next step, both ways, as the model
// of the table says.
TEST_F(StoreCursorTest, AWalkSeesEveryChangeMadeBetweenItsSteps) {
  std::mt19937 rng(11);
  std::map<Bytes, Bytes> model;
  for (uint32_t i = 0; i < 300; ++i) {
    ASSERT_FALSE(t_.insert(key_of(i * 8), part_of(i, 24)));
    model[key_of(i * 8)] = part_of(i, 24);
  }
  TableDriver other(&f_, kTable + 1);
  Cursor c(&f_);
  auto read_part = [&] {
    const uint8_t* p = buffer_bytes(c.b) + c.b->key_length;
    return Bytes(p, p + (c.b->length - c.b->key_length));
  };
  for (int pass = 0; pass < 2; ++pass) {
    const bool forward = pass == 0;
    int64_t k = c.move(forward ? kMoveFirst : kMoveLast);
    Bytes on = forward ? model.begin()->first : model.rbegin()->first;
    ASSERT_EQ(key_of(static_cast<uint32_t>(k)), on);
    for (int step = 0; step < 600; ++step) {
      // A change next to where the walk stands, most often in its leaf.
      const uint32_t here = static_cast<uint32_t>(k);
      const uint32_t near = here + (forward ? 1 : -1) * static_cast<int32_t>(rng() % 24);
      const uint32_t seed = static_cast<uint32_t>(rng());
      switch (rng() % 5) {
        case 0:
          if (!model.count(key_of(near)) && near < 4000) {
            ASSERT_FALSE(t_.insert(key_of(near), part_of(seed, 24)));
            model[key_of(near)] = part_of(seed, 24);
          }
          break;
        case 1:
          if (model.count(key_of(near)) && key_of(near) != on) {
            ASSERT_FALSE(t_.remove(key_of(near)));
            model.erase(key_of(near));
          }
          break;
        case 2:
        case 3: {
          auto it = forward ? model.upper_bound(on) : std::make_reverse_iterator(model.lower_bound(on)).base();
          if (!forward && it != model.begin()) {
            --it;
          } else if (!forward) {
            break;
          }
          if (it == model.end()) break;
          const Bytes part = part_of(seed, 4 * (1 + seed % 12));
          ASSERT_FALSE(t_.replace(it->first, part));
          it->second = part;
          break;
        }
        default:
          ASSERT_FALSE(other.insert(key_of(seed % 100000), part_of(seed, 24)));
          break;
      }
      k = c.move(forward ? kMoveNext : kMovePrevious);
      const auto expected = forward ? model.upper_bound(on)
                                    : (model.lower_bound(on) == model.begin() ? model.end()
                                                                              : std::prev(model.lower_bound(on)));
      if (expected == model.end()) {
        ASSERT_EQ(k, -1) << step;
        break;
      }
      ASSERT_EQ(key_of(static_cast<uint32_t>(k)), expected->first) << "pass " << pass << " step " << step;
      ASSERT_EQ(read_part(), expected->second) << "pass " << pass << " step " << step;
      ASSERT_EQ(c.c->record, std::distance(model.begin(), expected)) << step;
      on = expected->first;
    }
  }
  EXPECT_TRUE(t_.sound());
}

// A damaged entry in a leaf is found when the walk reaches it, though the
// walk reads the copy of the leaf it made as it came to the leaf.
TEST_F(StoreCursorTest, AWalkStillChecksEachEntryItReads) {
  fill(100);
  uint8_t* b = f_.raw_block(t_.slot().first_leaf);
  ASSERT_GT(leaf_slot_count(b), 4u);
  const uint32_t at = leaf_slot(b, 3);
  b[at] = static_cast<uint8_t>((b[at] & 0xF0) | 0x3);  // no header is 3 bytes long
  Cursor c(&f_);
  EXPECT_EQ(c.move(kMoveFirst), 0);
  EXPECT_EQ(c.move(kMoveNext), 10);
  Err error;
  EXPECT_EQ(c.move(kMoveNext, &error), -1);
  EXPECT_STREQ(error.text(), tree_corrupt().text());
  EXPECT_FALSE(buffer_has_record(c.b));
}

TEST_F(StoreCursorTest, ABrokenLeafLinkStopsAWalk) {
  fill(100);
  const uint32_t first = t_.slot().first_leaf;
  uint8_t* b = f_.raw_block(first);
  const uint32_t second = tree_next(b);
  put_le32(f_.raw_block(tree_block_number(512, second)) + kTreeLinkPrev, 0);
  Cursor c(&f_);
  Err e;
  EXPECT_EQ(c.move(kMoveFirst), 0);
  int64_t k = 0;
  while (k >= 0) k = c.move(kMoveNext, &e);
  EXPECT_STREQ(e.text(), tree_corrupt().text());
  EXPECT_FALSE(buffer_has_record(c.b));
  // Table 3 has its own text.
  MemTreeFile g(512);
  TableDriver t3(&g, 3);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_FALSE(t3.insert(key_of(i), part_of(i, 40)));
  const uint32_t f3 = t3.slot().first_leaf;
  put_le32(g.raw_block(tree_block_number(512, tree_next(g.raw_block(f3)))) + kTreeLinkPrev, 0);
  Cursor c3(&g, 3);
  c3.move(kMoveFirst);
  k = 0;
  while (k >= 0) k = c3.move(kMoveNext, &e);
  EXPECT_NE(std::string(e.text()).find("lost some records"), std::string::npos) << e.text();
}

TEST_F(StoreCursorTest, AnAbandonedBracketPutsPositionsBack) {
  fill(50);
  Cursor c(&f_);
  c.move(20);
  c.c->marks[1] = 30;
  f_.set_generation(7);
  ASSERT_FALSE(t_.insert(key_of(5), part_of(1, 8)));
  ASSERT_FALSE(t_.insert(key_of(6), part_of(1, 8)));
  EXPECT_EQ(c.c->record, 22);
  EXPECT_EQ(c.c->marks[1], 32);
  store_cursors_roll_back(&f_, 7);
  EXPECT_EQ(c.c->record, 20);
  EXPECT_EQ(c.c->marks[1], 30);
  EXPECT_EQ(c.c->leaf, kLeafUnknown);
  f_.set_generation(0);
}

TEST_F(StoreCursorTest, StoreStampsRaisesTheSurrogateAndMovesTheState) {
  Cursor c(&f_);
  ByteBuffer* img = t_.image();
  KeyRef k = t_.load(img, key_of(1), part_of(1, 8));
  c.c->state = 1;
  const uint32_t before = store_change_counter();
  ASSERT_FALSE(store_cursor_store(c.c, nullptr, &k, img, 41, nullptr, 0));
  EXPECT_GT(c.c->change_stamp, before);
  EXPECT_EQ(c.c->state, 2);
  EXPECT_EQ(t_.slot().surrogate, 41u);
  k = t_.load(img, key_of(2), part_of(1, 8));
  ASSERT_FALSE(store_cursor_store(c.c, nullptr, &k, img, kSurrogateKeep, nullptr, 0));
  EXPECT_EQ(t_.slot().surrogate, 41u);
  // Whole-table locks refuse a store that asks to check them.
  RecordStateHooks h;
  h.table_locks = [](TreeFile*, int32_t, int* shared, int* exclusive) {
    *shared = 0;
    *exclusive = 1;
  };
  const RecordStateHooks saved = store_record_hooks();  // the program's, from start-up
  store_set_record_hooks(h);
  k = t_.load(img, key_of(3), part_of(1, 8));
  EXPECT_STREQ(store_cursor_store(c.c, nullptr, &k, img, kSurrogateKeep, nullptr, kStoreCheckTableLock).text(),
               "Sorry, someone else is currently merging into or deleting all records in this database");
  store_set_record_hooks(saved);
  ASSERT_FALSE(store_cursor_delete(c.c, key(1), nullptr, 0));
  EXPECT_EQ(t_.count(), 1u);
}

TEST_F(StoreCursorTest, BulkLoadsSortAndStoreInOrder) {
  Cursor c(&f_);
  ByteBuffer* img = t_.image();
  // An empty flush does nothing.
  KeyRef templ = t_.load(img, key_of(0), {});
  ASSERT_FALSE(bulk_flush(c.c, templ, img));
  std::mt19937 rng(3);
  std::vector<uint32_t> keys(2000);
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), rng);
  for (uint32_t k : keys) {
    KeyRef ref = t_.load(img, key_of(k), part_of(k, 40));
    ASSERT_FALSE(store_cursor_store(c.c, nullptr, &ref, img, kSurrogateKeep, nullptr, kStoreToBatch));
  }
  EXPECT_EQ(t_.count(), 0u);
  EXPECT_EQ(bulk_count(c.c), 2000u);
  ASSERT_FALSE(bulk_flush(c.c, templ, img));
  EXPECT_EQ(bulk_count(c.c), 0u);
  EXPECT_EQ(t_.count(), 2000u);
  EXPECT_TRUE(t_.sound());
  std::vector<Record> all = t_.scan();
  for (uint32_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].key, key_of(i));
}

TEST_F(StoreCursorTest, ABulkBatchStopsAtADuplicateAfterStoringTheFirst) {
  Cursor c(&f_);
  ByteBuffer* img = t_.image();
  for (uint32_t k : {5u, 3u, 3u, 9u}) {
    KeyRef ref = t_.load(img, key_of(k), part_of(k, 8));
    ASSERT_FALSE(bulk_add(c.c, ref, img));
  }
  KeyRef templ = t_.load(img, key_of(0), {});
  Err e = bulk_flush(c.c, templ, img);
  EXPECT_EQ(e.number(), 0x81A06u);
  EXPECT_EQ(t_.count(), 1u);
  EXPECT_EQ(bulk_count(c.c), 3u);  // the rest waits
}

TEST_F(StoreCursorTest, BulkProgressCanBeStoppedWithEscape) {
  Cursor c(&f_);
  ByteBuffer* img = t_.image();
  for (uint32_t k = 0; k < 50; ++k) {
    KeyRef ref = t_.load(img, key_of(50 - k), part_of(k, 8));
    ASSERT_FALSE(bulk_add(c.c, ref, img));
  }
  static int polls;
  polls = 0;
  escape_poll_hook = [](int percent) -> Err {
    return ++polls > 5 ? err_make(1, "Escape") : Err();
  };
  KeyRef templ = t_.load(img, key_of(0), {});
  Err e = bulk_flush(c.c, templ, img);
  escape_poll_hook = nullptr;
  EXPECT_TRUE(e);
  EXPECT_GT(bulk_count(c.c), 0u);
  EXPECT_EQ(t_.count() + bulk_count(c.c), 50u);
}

TEST_F(StoreCursorTest, AClientSkipsARecordItCannotExpand) {
  fill(5);
  // Damage record 2's compressed part: store a compressible record there.
  ASSERT_FALSE(t_.replace(key_of(20), part_of(1, 400, true)));
  uint32_t leaf, slot, position;
  ASSERT_FALSE(index_find_position(&f_, kTable, 2, &leaf, &slot, &position));
  uint8_t* b = f_.raw_block(tree_block_number(512, leaf));
  LeafEntry e;
  ASSERT_TRUE(leaf_entry(b, 512, slot, &e));
  ASSERT_TRUE(e.flags & kEntryCompressed);
  b[e.data_at() + 4] ^= 0x7C;  // the length word
  Cursor c(&f_);
  ErrorBoxHook old = set_error_box_hook([](const std::string&) {});
  station_is_client = true;
  EXPECT_EQ(c.move(1), 10);
  EXPECT_EQ(c.move(kMoveNext), 30);
  station_is_client = false;
  set_error_box_hook(old);
  Err err;
  EXPECT_EQ(c.move(2, &err), -1);
  EXPECT_NE(std::string(err.text()).find("decompressed record size"), std::string::npos);
}

TEST_F(StoreCursorTest, CopyingATableReKeysEveryRecord) {
  fill(300);
  TableSlot* s;
  ASSERT_FALSE(f_.slot_for_update(kTable, &s));
  s->surrogate = 77;
  MemTreeFile g(2048);
  // Target keys are the source keys reversed in order.
  auto rekey = [](void*, ByteBuffer* image, KeyRef* key) -> Err {
    uint8_t* p = buffer_bytes(image);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    *key = KeyRef{&image->data, 0, image->key_length, byte_compare, byte_describe, nullptr};
    return {};
  };
  ASSERT_FALSE(index_copy_table(&f_, kTable, &g, 9, rekey, nullptr));
  TableDriver t9(&g, 9);
  EXPECT_EQ(t9.count(), 300u);
  EXPECT_TRUE(t9.sound());
  std::vector<Record> all = t9.scan();
  EXPECT_EQ(all.front().part, part_of(299, 40));
  EXPECT_EQ(t9.slot().surrogate, 78u);
}

}  // namespace
