// Symbol lists: building and questions, and the stored form, which reads
// back and writes again byte for byte, older forms included, and refuses
// damaged chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "fields/table_item.h"
#include "host/base/bytes.h"
#include "sql/symbols/symbol_list.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// Writes twice: the first call, with false, only measures, and the second writes the block. Both
// lengths must agree, or a caller that makes room by the measured length would get it wrong. The
// bytes are copied out before the block is freed.
Bytes write_list(const SymbolList& list, uint32_t tag) {
  FlexAnchor block;
  long measured = 0, length = 0;
  EXPECT_FALSE(symlist_write(&list, tag, &block, &measured, false));
  EXPECT_FALSE(symlist_write(&list, tag, &block, &length, true));
  EXPECT_EQ(measured, length);
  Bytes out(block.bytes(), block.bytes() + length);
  flex_free(&block).ignore();
  return out;
}

// Little-endian words and NUL-terminated texts, for hand-made chunks.
struct Chunk {
  // Each method returns the chunk itself, so a node can be written as one chain. Nothing is
  // checked or aligned on the way, which lets the tests build damaged chunks too.
  Bytes bytes;
  Chunk& word(uint32_t w) {
    uint8_t b[4];
    put_le32(b, w);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
  }
  Chunk& text(const char* t) {
    bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
    return *this;
  }
  // Adds zero bytes up to the next multiple of four: 13 bytes become 16, and 16 stay 16.
  Chunk& pad() {
    while (bytes.size() % 4) bytes.push_back(0);
    return *this;
  }
};

std::string texts(const SymbolNode* n) {
  // An absent text shows as "-", so that a text which is missing after reading can be told from
  // other contents.
  auto t = [](const FlexAnchor& a) { return symbol_text(a) ? std::string(symbol_text(a)) : std::string("-"); };
  return t(n->alias) + "|" + t(n->source) + "|" + t(n->extra);
}

class SymbolLists : public ::testing::Test {
 protected:
  // Both lists are freed here, so a test may stop at a failed assertion at any point without
  // leaking its nodes.
  void TearDown() override {
    symlist_free(&list, Err()).ignore();
    symlist_free(&back, Err()).ignore();
  }

  // A list with every kind of node.
  void fill() {
    // The first node has all parts, the second none and the third an empty alias with a reference
    // word but no word array. Together they cover each optional record of the stored form.
    const uint32_t reference[4] = {4, 3, 2, 1};
    const uint32_t words[3] = {0x10001, 0x10002, 7};
    ASSERT_FALSE(symlist_add(&list, "Total", "People.Price", "'Price' * 2", 12, kSymSelected, reference, words,
                             0x10001, 3));
    ASSERT_FALSE(symlist_add(&list, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, -1, 0));
    ASSERT_FALSE(symlist_add(&list, "", "Name", nullptr, 3, kSymDescending, nullptr, nullptr, 5, 0));
  }

  SymbolList list;
  SymbolList back;
};


TEST_F(SymbolLists, StoredFormOfEachNode) {
  fill();
  Bytes stored = write_list(list, 0x1018);
  Chunk expected;
  expected.word(12).word(kSymSelected | kSymReference | kSymWords).text("Total").text("People.Price").text("'Price' * 2");
  // The size counts the record's own two leading words: 8 bytes for tag and size and 16 for the
  // four reference words give 24.
  expected.word(0x1004).word(24).word(4).word(3).word(2).word(1);
  // Here the size of 16 covers only tag, size, count and reference word. The three words of the
  // array follow after it and are not counted in.
  expected.word(0x101B).word(16).word(3).word(0x10001).word(0x10001).word(0x10002).word(7);
  // Even a node without words gets this record, with the count 0, because it also carries the
  // reference word. Its -1 is stored as 0xFFFFFFFF.
  expected.word(0).word(kSymWords).text("").text("").text("");
  expected.word(0x101B).word(16).word(0).word(0xFFFFFFFF);
  expected.word(3).word(kSymDescending | kSymWords).text("").text("Name").text("");
  expected.word(0x101B).word(16).word(0).word(5);
  expected.pad();
  EXPECT_EQ(stored, expected.bytes);
  EXPECT_EQ(stored.size() % 4, 0u);
}

TEST_F(SymbolLists, ReadBackAndWriteAgainByteForByte) {
  fill();
  for (uint32_t tag : {0x1018u, 0x1019u, kSymTagNoTexts, kSymTagNoIdFlags}) {
    Bytes first = write_list(list, tag);
    // Reading adds to the end of the list it is given, so the nodes of the previous form have to
    // go first.
    symlist_free(&back, Err()).ignore();
    ASSERT_FALSE(symlist_read(&back, tag, first.data(), static_cast<long>(first.size()))) << tag;
    // The bytes are compared and not the lists, because the shorter forms leave parts of the nodes
    // out. What such a form does keep must come out the same on the second writing.
    EXPECT_EQ(write_list(back, tag), first) << std::hex << tag;
  }
  // Under the full form every part of every node comes back.
  Bytes stored = write_list(list, 0x1018);
  symlist_free(&back, Err()).ignore();
  ASSERT_FALSE(symlist_read(&back, 0x1018, stored.data(), static_cast<long>(stored.size())));
  const SymbolNode* a = back.head;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(texts(a), "Total|People.Price|'Price' * 2");
  EXPECT_EQ(a->id, 12u);
  EXPECT_TRUE(a->has_reference);
  EXPECT_EQ(a->reference[0], 4u);
  EXPECT_EQ(a->reference[3], 1u);
  EXPECT_EQ(a->word_count, 3u);
  EXPECT_EQ(a->words.as<uint32_t>()[2], 7u);
  EXPECT_EQ(a->reference_word, 0x10001);
  // A node with no texts at all reads back with every text absent.
  const SymbolNode* b = a->next;
  EXPECT_EQ(texts(b), "-|-|-");
  EXPECT_EQ(b->reference_word, -1);
  EXPECT_FALSE(b->has_reference);
  EXPECT_EQ(texts(b->next), "-|Name|-");
  EXPECT_EQ(b->next->next, nullptr);
  EXPECT_TRUE(symlist_equal(&list, &back));
}

TEST_F(SymbolLists, OlderFormWithoutReferenceRecords) {
  // Flag bit 2 set but no 0x1004 record: only flags 0, 1 and 7 are kept,
  // and no word array is read.
  Chunk old;
  // After this node's texts comes the word 10, where a reference record would begin with 0x1004.
  // The reader has to take it as the id of the next node and not as part of this one.
  old.word(9).word(0xFF).text("A").text("T.A").text("");
  old.word(10).word(kSymSelected).text("").text("T.B").text("");
  old.pad();
  ASSERT_FALSE(symlist_read(&back, 0x1018, old.bytes.data(), static_cast<long>(old.bytes.size())));
  ASSERT_NE(back.head, nullptr);
  EXPECT_EQ(back.head->flags, kSymDescending | kSymSurrogate | kSymSelected);
  EXPECT_FALSE(back.head->has_reference);
  EXPECT_EQ(texts(back.head), "A|T.A|-");
  ASSERT_NE(back.head->next, nullptr);
  EXPECT_EQ(back.head->next->id, 10u);
  EXPECT_EQ(back.head->next->flags, kSymSelected);
  // Written again it takes today's form, which then stays as it is.
  Bytes now = write_list(back, 0x1018);
  SymbolList again;
  // The first writing may differ from the old chunk, so the test for stability starts from the new
  // bytes: read and written once more, they must not change.
  ASSERT_FALSE(symlist_read(&again, 0x1018, now.data(), static_cast<long>(now.size())));
  EXPECT_EQ(write_list(again, 0x1018), now);
  EXPECT_TRUE(symlist_equal(&back, &again));
  symlist_free(&again, Err()).ignore();
}

TEST_F(SymbolLists, DamagedChunksAreRefused) {
  fill();
  const Bytes good = write_list(list, 0x1018);
  // Every cut of a good chunk either reads (it ended at a node boundary) or
  // is refused; never a read past the end (AddressSanitizer watches).
  for (size_t cut = 0; cut < good.size(); ++cut) {
    // Each cut gets a buffer of its own size. Cutting by the length alone would leave the rest of
    // the good chunk readable behind it, and a read past the end would go unnoticed.
    Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
    SymbolList out;
    Err e = symlist_read(&out, 0x1018, part.data(), static_cast<long>(part.size()));
    if (e) {
      EXPECT_STREQ(e.text(), "The field list of a query is damaged") << cut;
      EXPECT_EQ(out.head, nullptr);
    }
    symlist_free(&out, Err()).ignore();
  }
  // Each chunk breaks one rule: a text with no NUL, a reference size other than 24, a record cut
  // off, a word record size other than 16. The count 0x40000000 times 4 bytes is 2^32, which
  // becomes 0 in 32 bits, so a check done in that width would let it pass.
  const struct {
    const char* what;
    Chunk chunk;
  } cases[] = {
      {"text without its end", Chunk().word(1).word(0).text("a").text("b").word(0x41414141)},
      {"reference record of the wrong size",
       Chunk().word(1).word(kSymReference).text("").text("").text("").word(0x1004).word(20).word(1).word(2).word(3)
           .word(4)},
      {"reference record cut short",
       Chunk().word(1).word(kSymReference).text("").text("").text("").word(0x1004).word(24).word(1)},
      {"word array of the wrong size",
       Chunk().word(1).word(kSymWords).text("").text("").text("").word(0x101B).word(12).word(0).word(0)},
      {"word count beyond the chunk",
       Chunk().word(1).word(kSymWords).text("").text("").text("").word(0x101B).word(16).word(0x40000000).word(0)
           .word(1)},
      {"id without flags", Chunk().word(1).text("a").text("")},
  };
  for (const auto& c : cases) {
    Bytes bytes = c.chunk.bytes;
    SymbolList out;
    // One node is in the list beforehand, so the test can tell that a refused read takes back its
    // own nodes and leaves the earlier ones alone.
    ASSERT_FALSE(symlist_add(&out, "kept", nullptr, nullptr, 1, 0, nullptr, nullptr, -1, 0));
    Err e = symlist_read(&out, 0x1018, bytes.data(), static_cast<long>(bytes.size()));
    EXPECT_STREQ(e.text(), "The field list of a query is damaged") << c.what;
    ASSERT_NE(out.head, nullptr);
    EXPECT_EQ(out.head->next, nullptr) << c.what;  // nothing was added
    symlist_free(&out, Err()).ignore();
  }
  // Fewer than 4 bytes left: the end, not damage.
  Chunk tail = Chunk().word(0).word(0).text("").text("").text("");
  tail.bytes.push_back(0);
  tail.bytes.push_back(0);
  ASSERT_FALSE(symlist_read(&back, 0x1018, tail.bytes.data(), static_cast<long>(tail.bytes.size())));
  EXPECT_NE(back.head, nullptr);
}

TEST_F(SymbolLists, BuildingAndQuestions) {
  SymbolNode* node = nullptr;
  ASSERT_FALSE(symlist_append(&list, &node));
  EXPECT_EQ(node->word_count, 0u);
  EXPECT_EQ(node->reference_word, -1);
  // Of the four type bits, 1, 6 and 12 have a flag in the node, while bit 3 leaves no trace in the
  // flags expected below.
  ASSERT_FALSE(symlist_add_typed(&list, "Amount", "T.Amount", nullptr, 4, kSymSelected,
                                 (1u << 1) | (1u << 6) | (1u << 12) | (1u << 3)));
  EXPECT_EQ(node->next->flags, kSymSelected | kSymUnique | kSymGenerated | kSymAttribute12);
  // Bits 1, 6 and 12 make 0x1042, which is set on top of the given value: 0x1000008 becomes
  // 0x100104A. The bits that were there already are kept.
  EXPECT_EQ(symbol_attributes_from_flags(0x1000008u, node->next->flags), 0x1000008u | 0x1042u);
  EXPECT_TRUE(symlist_has_alias(&list, "Amount"));
  // This question minds the case of the letters, but symlist_find_alias in the next check does
  // not. The two cannot stand in for each other.
  EXPECT_FALSE(symlist_has_alias(&list, "amount"));
  EXPECT_EQ(symlist_find_alias(&list, "AMOUNT"), node->next);
  EXPECT_FALSE(symlist_all_selected(&list));
  // The first node was appended without flags and was the only one not selected, so setting this
  // one bit turns the answer round.
  node->flags = kSymSelected;
  EXPECT_TRUE(symlist_all_selected(&list));

  const uint32_t words[2] = {1, 2};
  ASSERT_FALSE(symlist_update(node, "x", "y", nullptr, 8, 0, nullptr, words, 3, 2));
  EXPECT_EQ(texts(node), "x|y|-");
  EXPECT_EQ(node->word_count, 2u);
  // A null text clears the part, as the source shows here, but a word count of 0 does not clear
  // the array.
  ASSERT_FALSE(symlist_update(node, "x", nullptr, "e", 8, 0, nullptr, nullptr, 3, 0));
  EXPECT_EQ(texts(node), "x|-|e");
  EXPECT_EQ(node->word_count, 2u);  // a count of 0 keeps the array

  SymbolList copy;
  ASSERT_FALSE(symlist_copy(list.head, &copy));
  EXPECT_TRUE(symlist_equal(&list, &copy));
  // Changing the copy must not reach the original. The lists then differ in a single id, which is
  // enough to make them unequal.
  copy.head->id = 99;
  EXPECT_FALSE(symlist_equal(&list, &copy));
  symlist_remove(&copy, copy.head);
  EXPECT_FALSE(symlist_equal(&list, &copy));
  symlist_free(&copy, Err()).ignore();
  EXPECT_EQ(copy.head, nullptr);
}

TEST_F(SymbolLists, RegroupKeepsFirstPositions) {
  // Nodes with the same array are drawn together at the place of the first one: a2 and a3 move up
  // behind a1, and b2 behind b1. The node c has no array and matches none, so it ends up last.
  const uint32_t a[1] = {1}, b[1] = {2};
  const char* names[] = {"a1", "b1", "a2", "c", "b2", "a3"};
  const uint32_t* arrays[] = {a, b, a, nullptr, b, a};
  for (int i = 0; i < 6; ++i)
    ASSERT_FALSE(symlist_add(&list, names[i], nullptr, nullptr, 0, 0, nullptr, arrays[i], 0, arrays[i] ? 1 : 0));
  symlist_regroup(&list);
  std::string order;
  for (const SymbolNode* n = list.head; n; n = n->next) order += std::string(symbol_text(n->alias)) + " ";
  EXPECT_EQ(order, "a1 a2 a3 b1 b2 c ");
}


// The least a TableDesc needs as its item: no flags and the fixed name "T".
class NamedItem : public TableItem {
 public:
  uint32_t item_flags() const override { return 0; }
  const char* item_name() const override { return "T"; }
};

class SymbolsOfFields : public SymbolLists {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fieldlist_new(&table));
    table->item = &item;
    for (const char* name : {"Id", "Name", "Town"}) {
      FieldDesc* f = nullptr;
      ASSERT_FALSE(fieldlist_append_new(table, &f));
      ASSERT_FALSE(field_set_name(f, name));
      // The size is read before the field is pushed, so Id, Name and Town get the ids 1, 2 and 3.
      f->id = static_cast<uint32_t>(fields.size() + 1);
      fields.push_back(f);
    }
  }
  void TearDown() override {
    // The base version has to be called by hand, since this override replaces it. It frees the
    // symbol lists, and the table follows.
    SymbolLists::TearDown();
    fieldlist_free(table, Err()).ignore();
  }
  NamedItem item;
  TableDesc* table = nullptr;
  std::vector<FieldDesc*> fields;
};


TEST_F(SymbolsOfFields, FieldsAndOrderings) {
  fields[0]->flags |= kFieldKey | kFieldSurrogate;
  fields[1]->flags |= kFieldKey | kFieldDescending;
  // Name comes out descending through its own flag although false is passed. Id, added below with
  // true first, comes out descending without having that flag, so either of the two is enough. The
  // last argument sets the selected flag.
  ASSERT_FALSE(symlist_add_field(&list, fields[1], false, false, true));
  EXPECT_EQ(texts(list.head), "-|Name|-");
  EXPECT_EQ(list.head->id, 2u);
  EXPECT_EQ(list.head->flags, kSymDescending | kSymSelected);
  ASSERT_FALSE(symlist_add_field(&list, fields[0], true, false, false));
  EXPECT_EQ(list.head->next->flags, kSymDescending | kSymSurrogate);

  int position = -1;
  EXPECT_EQ(symlist_find_field(&list, table, fields[1], &position), 9);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(symlist_find_field(&list, table, fields[0], &position), 9);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(symlist_find_field(&list, table, fields[2], &position), 0);

  // Mode 0 on a field without a node changes nothing; mode 1 adds one.
  ASSERT_FALSE(symlist_mark_field(&list, fields[2], 0));
  EXPECT_EQ(list.head->next->next, nullptr);
  // Bit 1 of the mode adds the node and selects it, and 16 adds the surrogate flag. Town is now
  // the third node, behind Name and Id.
  ASSERT_FALSE(symlist_mark_field(&list, fields[2], 1 | 16));
  ASSERT_NE(list.head->next->next, nullptr);
  EXPECT_EQ(list.head->next->next->flags, kSymSelected | kSymSurrogate);
  ASSERT_FALSE(symlist_mark_field(&list, fields[2], 1 | 8));
  EXPECT_EQ(symlist_find_field(&list, table, fields[2]), 9);
  ASSERT_FALSE(symlist_mark_field(&list, fields[1], 0));
  EXPECT_EQ(symlist_find_field(&list, table, fields[1]), 0);

  // Prune moves the surrogate's node to the end.
  symlist_prune(&list, table);
  EXPECT_EQ(list.head->id, 3u);
  EXPECT_EQ(list.head->next->id, 1u);

  // An ordering gives one node per leading key field, up to a surrogate.
  symlist_free(&list, Err()).ignore();
  // An ordering ends at a surrogate, so Id has to lose that flag for the walk to get on to Name.
  fields[0]->flags &= ~kFieldSurrogate;
  ASSERT_FALSE(symlist_from_ordering(&list, table));
  ASSERT_NE(list.head, nullptr);
  EXPECT_EQ(list.head->flags, kSymSelected);
  EXPECT_EQ(list.head->next->flags, kSymSelected | kSymDescending);
  EXPECT_EQ(list.head->next->next, nullptr);  // Town is not a key
}

TEST_F(SymbolsOfFields, FromTheFieldsOfAView) {
  // This node already carries the alias Name, so the field of that name must not be added a second
  // time. It also keeps its place at the front, ahead of Id.
  ASSERT_FALSE(symlist_add(&list, "Name", nullptr, nullptr, 0, 0, nullptr, nullptr, -1, 0));
  FieldDesc* unnamed = nullptr;
  ASSERT_FALSE(fieldlist_append_new(table, &unnamed));
  FieldDesc* calculated = nullptr;
  ASSERT_FALSE(fieldlist_append_new(table, &calculated));
  // A field without a name is listed by its expression alone. The unnamed field before it has no
  // expression either and gives no node, so the result has four nodes for five fields.
  ASSERT_FALSE(flex_set_string(&calculated->expression, "'Id' + 1"));
  calculated->flags |= 1u << 6;
  ASSERT_FALSE(symlist_from_fields(&list, table));
  std::string all;
  for (const SymbolNode* n = list.head; n; n = n->next) all += texts(n) + " ";
  EXPECT_EQ(all, "Name|-|- Id|-|- Town|-|- -|-|'Id' + 1 ");
  const SymbolNode* last = list.head->next->next->next;
  EXPECT_EQ(last->flags & kSymGenerated, kSymGenerated);
}

TEST_F(SymbolsOfFields, AllocationFailureAddsNothing) {
  ASSERT_FALSE(symlist_add(&list, "first", nullptr, nullptr, 0, 0, nullptr, nullptr, -1, 0));
  FlexFailNext fail(1);
  EXPECT_TRUE(symlist_add(&list, "second", "source", nullptr, 0, 0, nullptr, nullptr, -1, 0).is_error());
  // The node must not be linked in until its texts are in place, or the list would be left with a
  // half-filled second node.
  EXPECT_EQ(list.head->next, nullptr);
  fields[0]->flags |= kFieldKey;
  fields[1]->flags |= kFieldKey;
  // The failure now comes one allocation later, when the ordering of two key fields may be partly
  // built. Whatever was added by then has to be taken back, and only "first" remains.
  fail.arm(2);
  EXPECT_TRUE(symlist_from_ordering(&list, table).is_error());
  EXPECT_EQ(list.head->next, nullptr);
}

}  // namespace QB_FILE_NS
