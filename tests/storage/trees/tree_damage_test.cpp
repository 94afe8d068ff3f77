// Damaged trees: every block, link, count and depth that a file can get
// wrong is reported as a corrupt file by the whole-tree check, and no
// operation reads outside a block, walks without end or crashes on it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "storage/trees/mem_tree_file.h"
#include "storage/trees/tree_internal.h"
#include "tree_support.h"

namespace QB_FILE_NS {

using namespace treetest;

// Builds one sound tree per case, spoils a single field in a raw block or in the table's slot, and
// expects tree_check to return an error and name a fault. Look-ups, reads by number, a full walk,
// inserts, deletes and an emptying then run over the same spoiled tree, where returned errors are
// counted and accepted. The build records the block numbers that the cases aim at, so the cases
// depend on the shape it makes: depth 2, with one long entry at key 301. A separate test lets a
// read fail on an undamaged tree.
constexpr uint32_t kTable = 4;
constexpr uint32_t kBlockSize = 512;

// Block numbers, not pointers: each case fetches the raw block itself. The leaf is the second
// child of its parent, so it has a leaf before it and is not the table's first leaf, which the
// previous-link and first-leaf cases rely on.
struct Built {
  uint32_t root, interior, leaf, long_leaf, overflow;
};

// A tree of depth 2 over 512-byte blocks with one long entry.
Built build(MemTreeFile& f, TableDriver& t) {
  TableSlot* s;
  EXPECT_FALSE(f.slot_for_update(kTable, &s));
  // Clears the compression flag with the rest, so that entries keep the sizes given here.
  s->flags = 0;
  // Only even keys, 0 to 1198, which leaves the odd ones free for the long entry and for the
  // inserts made after the damage.
  for (uint32_t i = 0; i < 600; ++i) EXPECT_FALSE(t.insert(key_of(i * 2), part_of(i, 40)));
  EXPECT_FALSE(t.insert(key_of(301), part_of(1, 1500)));
  EXPECT_FALSE(f.flush());
  Built b{};
  b.root = t.slot().root;
  EXPECT_EQ(t.slot().depth, 2);
  // At depth 2 the root's children are interior blocks and their children are leaves, so two steps
  // down reach one of each.
  b.interior = interior_child(f.raw_block(b.root), 0);
  b.leaf = interior_child(f.raw_block(b.interior), 1);
  uint32_t leaf, slot, position;
  // Record numbers start at 0: the even keys 0 to 300 are 151 records, numbered 0 to 150, so key
  // 301 is number 151. The leaf comes back as an offset in the file and is turned into a block
  // number below.
  EXPECT_FALSE(index_find_position(&f, kTable, 151, &leaf, &slot, &position));
  EXPECT_FALSE(f.flush());
  b.long_leaf = tree_block_number(kBlockSize, leaf);
  LeafEntry e;
  // Entries are counted from 1. The check that follows makes sure that this one is the long entry,
  // as only then is its overflow field a chain to damage.
  EXPECT_TRUE(leaf_entry(f.raw_block(b.long_leaf), kBlockSize, 1, &e));
  EXPECT_TRUE(e.is_long());
  b.overflow = e.overflow;
  return b;
}

// A case changes either blocks, through the file and the numbers in Built, or the table's slot;
// the name also becomes the test's name.
struct Damage {
  const char* name;
  std::function<void(MemTreeFile&, const Built&, TableSlot*)> apply;
};

// Stores the low 16 bits only, which lets the cases pass wider constants and sums without a cast.
void put16(uint8_t* p, uint32_t v) { put_le16(p, static_cast<uint16_t>(v)); }

// Offsets used below: a leaf has its next link at byte 0, its previous link at 4, the table end at
// 8 and the data start at 10. Interior entries start at byte 12 and take 8 bytes each: key offset,
// child at + 2, running count at + 4. So the child of entry 1 is at 12 + 8 + 2 = 22.
const Damage kDamages[] = {
    {"leaf table end odd", [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.leaf) + 8, 41); }},
    {"leaf table end past data",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.leaf) + 8, 500); }},
    {"leaf data start past block",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.leaf) + 10, 600); }},
    {"leaf slot past block",
     [](MemTreeFile& f, const Built& b, TableSlot*) { leaf_set_slot(f.raw_block(b.leaf), 2, 700); }},
    {"leaf slots out of order",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.leaf);
       // Both slots are read before either is written, or the swap would store one value twice.
       // Each offset remains a real entry's; only their order is wrong.
       const uint32_t a = leaf_slot(l, 2), c = leaf_slot(l, 3);
       leaf_set_slot(l, 2, c);
       leaf_set_slot(l, 3, a);
     }},
    {"entry length not a multiple of 4",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.leaf);
       // Moving one slot by 2 changes its distance to the slots on both sides.
       leaf_set_slot(l, 2, leaf_slot(l, 2) + 2);
     }},
    {"entry header length 5",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.leaf);
       // The first byte of an entry is its header length: 4 for a short entry, 8 for a long one.
       l[leaf_slot(l, 1)] = 5;
     }},
    {"entry key longer than the entry",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.leaf);
       // The key length sits above the header length byte. 400 is a multiple of 4 and below the
       // block size, but more than this entry holds with its part of 40 bytes.
       put_le32(l + leaf_slot(l, 1), 4 | (400u << 8));
     }},
    {"key length not a multiple of 4",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.leaf);
       put_le32(l + leaf_slot(l, 1), 4 | (6u << 8));
     }},
    {"long entry in a leaf with others",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.leaf);
       l[leaf_slot(l, 1)] = 8;
     }},
    {"next-leaf link to itself",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       // Links hold offsets in the file, not block numbers, hence the conversion. A walk that
       // trusted this link alone would stay on the leaf for ever.
       put_le32(f.raw_block(b.leaf), tree_block_offset(kBlockSize, b.leaf));
     }},
    {"previous-leaf link wrong",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put_le32(f.raw_block(b.leaf) + 4, 0); }},
    {"next-leaf link outside the file",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put_le32(f.raw_block(b.leaf), 0x7FFFFFF0); }},
    {"interior key offset past block",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.interior) + 12 + 8, 900); }},
    {"interior key offsets out of order",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* n = f.raw_block(b.interior);
       put16(n + 12 + 16, interior_key_offset(n, 1) + 2);
     }},
    {"interior child outside the file",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.interior) + 12 + 8 + 2, 60000); }},
    {"interior child no block",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.root) + 12 + 2, kNoBlock); }},
    {"interior child is its parent",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.interior) + 12 + 2, b.root); }},
    {"interior child shared",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* n = f.raw_block(b.interior);
       // Entry 1 now leads to the same leaf as entry 2, and the leaf it had is no longer reached
       // from its parent.
       put16(n + 12 + 8 + 2, interior_child(n, 2));
     }},
    {"running count falls",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put_le32(f.raw_block(b.interior) + 12 + 16 + 4, 1); }},
    {"running count too high",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put_le32(f.raw_block(b.root) + 12 + 8 + 4, 100000); }},
    {"running count of entry 0",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put_le32(f.raw_block(b.interior) + 12 + 4, 3); }},
    {"interior table end odd",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.interior) + 8, 23); }},
    {"depth one too many", [](MemTreeFile&, const Built&, TableSlot* s) { s->depth += 1; }},
    {"depth one too few", [](MemTreeFile&, const Built&, TableSlot* s) { s->depth -= 1; }},
    {"depth huge", [](MemTreeFile&, const Built&, TableSlot* s) { s->depth = 60000; }},
    {"root outside the file", [](MemTreeFile&, const Built&, TableSlot* s) { s->root = 40000; }},
    {"record count too high", [](MemTreeFile&, const Built&, TableSlot* s) { s->record_count += 5; }},
    {"record count zero", [](MemTreeFile&, const Built&, TableSlot* s) { s->record_count = 0; }},
    {"first leaf wrong", [](MemTreeFile&, const Built& b, TableSlot* s) { s->first_leaf = b.leaf; }},
    {"first leaf outside", [](MemTreeFile&, const Built&, TableSlot* s) { s->first_leaf = 50000; }},
    {"long entry one piece more",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.long_leaf);
       // The number of pieces is the 16-bit field at byte 6 of the long entry's header. The chain
       // itself is left alone, so count and chain disagree by one.
       put16(l + leaf_slot(l, 1) + 6, get_le16(l + leaf_slot(l, 1) + 6) + 1);
     }},
    {"long entry one piece less",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.long_leaf);
       put16(l + leaf_slot(l, 1) + 6, get_le16(l + leaf_slot(l, 1) + 6) - 1);
     }},
    {"long entry pieces huge",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       uint8_t* l = f.raw_block(b.long_leaf);
       put16(l + leaf_slot(l, 1) + 6, 0xFFFF);
     }},
    {"long entry chain to itself",
     [](MemTreeFile& f, const Built& b, TableSlot*) {
       // An overflow block keeps its next link at byte 0, as a leaf does.
       put_le32(f.raw_block(b.overflow), tree_block_offset(kBlockSize, b.overflow));
     }},
    {"overflow piece past block",
     [](MemTreeFile& f, const Built& b, TableSlot*) { leaf_set_slot(f.raw_block(b.overflow), 0, 9000); }},
    {"overflow block no overflow header",
     [](MemTreeFile& f, const Built& b, TableSlot*) { put16(f.raw_block(b.overflow) + 8, 30); }},
};

class TreeDamageTest : public ::testing::TestWithParam<Damage> {};

// The tree is proved sound before the damage, so the error that follows can only come from the one
// field changed.
TEST_P(TreeDamageTest, IsReportedAndNeverCrashes) {
  MemTreeFile f(kBlockSize);
  TableDriver t(&f, kTable);
  const Built built = build(f, t);
  ASSERT_TRUE(t.sound());
  TableSlot* s;
  ASSERT_FALSE(f.slot_for_update(kTable, &s));
  GetParam().apply(f, built, s);

  TreeCheckResult r;
  Err e = tree_check(&f, kTable, byte_compare, nullptr, &r);
  ASSERT_TRUE(e.is_error()) << GetParam().name;
  EXPECT_FALSE(r.fault.empty());

  // Every operation either works or stops with an error.
  int errors = 0;
  // An error is counted but not demanded of a single call, since a call may never touch the
  // damaged block.
  auto note = [&](const Err& err) { errors += err ? 1 : 0; };
  // Calls that only read come first, so that they meet the tree with just the damage of the case,
  // before inserts and deletes change it further.
  for (uint32_t k = 0; k < 1300; k += 37) {
    KeyRef key = t.load(t.image(), key_of(k), {});
    uint32_t leaf, position;
    note(index_find_leaf(&f, kTable, key, &leaf, &position));
  }
  for (uint32_t r = 0; r < 610; r += 7) {
    Record rec;
    note(t.at(r, &rec));
  }
  // The callback itself reports no error, so one noted here comes from the walk.
  note(tree_for_each_entry(&f, kTable, [](uint32_t, const ByteBuffer&) { return Err(); }));
  for (uint32_t k = 1; k < 1300; k += 50) note(t.insert(key_of(k), part_of(k, 40)));
  for (uint32_t k = 0; k < 1300; k += 60) note(t.remove(key_of(k), kStoreMissing));
  // The steps of 60 above take even keys only, so the long entry with its overflow chain needs a
  // delete of its own.
  note(t.remove(key_of(301), kStoreMissing));
  note(index_empty(&f, kTable));
  EXPECT_GT(errors, 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string n = info.param.name;
                           // Changes the copy in place: "entry header length 5" becomes
                           // "entry_header_length_5", as test names may not hold spaces or
                           // hyphens.
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A descent at depth 2 passes three blocks, so an early read failure falls inside it. The error
// must reach the caller, and the tree must read as sound afterwards.
TEST(TreeDamage, AReadFailureMidDescentIsReturned) {
  MemTreeFile f(kBlockSize);
  TableDriver t(&f, kTable);
  build(f, t);
  f.fail_read_after(1);
  Record rec;
  Err e = t.at(100, &rec);
  EXPECT_EQ(e.number(), 0x81A02u);
  EXPECT_TRUE(t.sound());
}

}  // namespace
