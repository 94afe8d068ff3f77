// Query models and their stored definition blocks: round trips, the box
// correction, table names, copied relationships and damaged blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

// Builds query models over three small tables, writes them as definition blocks and reads those
// back. model_ is the model a test edits; reread and read_bytes use fresh models of their own, so
// a reading never sees what model_ still holds.
class QueryDefinitions : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    saved_ = query_model_services();
    query_model_services() = QueryModelServices{};
    // Ten units a character, so natural box sizes do not depend on a real font: "Customer"
    // measures 80.
    query_model_services().text_width = [](const char*, const char* text) {
      return static_cast<int32_t>(std::strlen(text)) * 10;
    };
    orders_ = table("Orders", {"Id", "Customer", "Amount"});
    customers_ = table("Customers", {"Id", "Name"});
    stock_ = table("Stock_7", {"Code"});
    query_ = add_item(0x10000, "Q");
    ASSERT_FALSE(query_model_new(cat_, query_, &model_));
  }
  void TearDown() override {
    // The model refers to tables of the catalogue, so it goes before the base class takes the
    // catalogue down. The services are global and are put back last.
    EXPECT_FALSE(query_free(&model_, Err()));
    CatalogueTest::TearDown();
    query_model_services() = saved_;
  }

  int32_t table(const char* name, std::initializer_list<const char*> fields) {
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(cat_, name, &number));
    TableDesc* t = cat_find_table(cat_, number);
    // Each table gets a range of 16 field ids from its number, so ids stay distinct between tables
    // as long as none has more than 16 fields.
    uint32_t id = 0x1000100 + static_cast<uint32_t>(number) * 16;
    bool first = true;
    for (const char* f : fields) {
      FieldDesc* field = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &field));
      EXPECT_FALSE(field_set_name(field, f));
      field->id = id++;
      if (first) field->flags |= kFieldKey;
      first = false;
    }
    return number;
  }

  QueryTable* add(int32_t number) {
    QueryTable* t = nullptr;
    // query_add_table also picks a free title and copies matching relationships; the tests of
    // names and relationships rely on both.
    EXPECT_FALSE(query_add_table(model_, cat_find_item_by_number(cat_, number), false, &t));
    return t;
  }

  Block write(QueryModel* m) {
    FlexAnchor block;
    long length = 0;
    EXPECT_FALSE(query_write_definition(m, &block, &length));
    return take_block(&block, length);
  }

  // Reads the block into a fresh model and writes it again.
  Block reread(const Block& b, bool* store_back = nullptr) {
    QueryModel* m = nullptr;
    EXPECT_FALSE(query_model_new(cat_, query_, &m));
    // Set by the reader when it had to drop something, meaning the stored definition no longer
    // matches and should be written back.
    bool back = false;
    Err e = query_read_definition(m, reinterpret_cast<const char*>(b.bytes.data()),
                                  static_cast<long>(b.bytes.size()), &back);
    EXPECT_FALSE(e) << e.text();
    if (store_back) *store_back = back;
    Block again = write(m);
    EXPECT_FALSE(query_free(&m, Err()));
    return again;
  }

  Err read_bytes(const std::vector<uint8_t>& bytes, bool* back) {
    QueryModel* m = nullptr;
    EXPECT_FALSE(query_model_new(cat_, query_, &m));
    Err e = query_read_definition(m, reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()),
                                  back);
    // query_free hands back the error it is given, so the model is released on the failing path
    // too and the caller still sees why the reading failed.
    return query_free(&m, e);
  }

  QueryModelServices saved_;
  int32_t orders_ = -1, customers_ = -1, stock_ = -1;
  CatalogueItem* query_ = nullptr;
  QueryModel* model_ = nullptr;
};

TEST_F(QueryDefinitions, ABlockRoundTripsByteForByte) {
  QueryTable* o = add(orders_);
  QueryTable* c = add(customers_);
  QueryTable* o2 = add(orders_);
  EXPECT_STREQ(query_table_title(o2), "Orders_2");
  // Placed boxes: one exactly at its natural size, one lower than it, one unplaced.
  query_table_measure(o, nullptr);
  // The box holds x0, y0, x1, y1. This one is made exactly as wide and high as measured, which is
  // the case the writer collapses to a single point.
  o->box[0] = 100;
  o->box[3] = 500;
  o->box[1] = 500 - o->natural_height;
  o->box[2] = 100 + o->natural_width;
  c->box[0] = 400;
  c->box[3] = 600;
  c->box[1] = 590;
  c->box[2] = 480;
  c->scroll = 8;
  ASSERT_FALSE(query_join_add(model_, o, 1, c, 0, kJoinKeepA));
  ASSERT_FALSE(query_join_add(model_, o2, 0, o, 0, 0));
  const Block first = write(model_);
  // The natural box is stored collapsed.
  EXPECT_EQ(first.word(16), first.word(24));  // y0 == y1
  EXPECT_EQ(first.word(12), first.word(20));  // x0 == x1
  // Nine words: tag, size, table number, four for the box and two more. Here the tag comes first
  // and the size second, at byte 4.
  EXPECT_EQ(first.word(4), 36u);              // no alias: exactly 36 bytes
  bool back = true;
  const Block second = reread(first, &back);
  EXPECT_FALSE(back);
  EXPECT_EQ(first.bytes, second.bytes);
  // Read back at its natural size.
  QueryModel* m = nullptr;
  // reread frees its model, so the block is read once more to look at the boxes, titles and joins
  // themselves.
  ASSERT_FALSE(query_model_new(cat_, query_, &m));
  ASSERT_FALSE(query_read_definition(m, reinterpret_cast<const char*>(first.bytes.data()),
                                     static_cast<long>(first.bytes.size()), &back));
  EXPECT_EQ(m->tables->box[3] - m->tables->box[1], m->tables->natural_height);
  EXPECT_EQ(m->tables->box[2] - m->tables->box[0], m->tables->natural_width);
  EXPECT_STREQ(query_table_title(m->tables->next->next), "Orders_2");
  ASSERT_NE(m->joins, nullptr);
  EXPECT_EQ(m->joins->flags, kJoinKeepA);
  EXPECT_FALSE(query_free(&m, Err()));
}

TEST_F(QueryDefinitions, ABoxLeftOfTheOriginIsWrittenAsItIsRead) {
  // Reading measures only boxes at x0 >= 0, so the correction on writing
  // must leave the others alone: each save used to narrow such a box by 30.
  QueryTable* o = add(orders_);
  // 93 wide and 10 high, with x1 at 0. Three blocks in a row are compared because a small shift on
  // each save would add up.
  o->box[0] = -93;
  o->box[1] = 100;
  o->box[2] = 0;
  o->box[3] = 110;
  const Block first = write(model_);
  EXPECT_EQ(static_cast<int32_t>(first.word(20)), 0);  // x1 as held
  const Block second = reread(first);
  const Block third = reread(second);
  EXPECT_EQ(first.bytes, second.bytes);
  EXPECT_EQ(second.bytes, third.bytes);
}

TEST_F(QueryDefinitions, ABoxAtTheEndsOfTheRangeReadsTheSameEachTime) {
  // A damaged box whose corrections would run past the 32-bit range: the
  // second save must write what the first one did.
  const int32_t boxes[][4] = {{0x2400FF04, 0x7FFFFF48, 0x2400FF04, INT32_MIN},
                              {100, INT32_MIN, 200, INT32_MIN},
                              {0, 0, INT32_MAX, 0},
                              {INT32_MAX - 10, 0, INT32_MAX - 10, 100}};
  for (const auto& b : boxes) {
    QueryTable* o = add(orders_);
    std::memcpy(o->box, b, sizeof o->box);
    // The baseline is the block after one reading, not the first one written: the corrections may
    // change a damaged box once, but then it has to stay put.
    const Block first = reread(write(model_));
    const Block second = reread(first);
    EXPECT_EQ(first.bytes, second.bytes) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    // Leaves the model empty, so the next box is again the only table and gets the plain title.
    ASSERT_FALSE(query_table_remove(model_, o, Err()));
  }
}

TEST_F(QueryDefinitions, TablesAreNamedCountingOn) {
  QueryTable* a = add(orders_);
  QueryTable* b = add(orders_);
  QueryTable* c = add(orders_);
  EXPECT_STREQ(query_table_title(a), "Orders");
  EXPECT_STREQ(query_table_title(b), "Orders_2");
  EXPECT_STREQ(query_table_title(c), "Orders_3");
  ASSERT_FALSE(query_table_remove(model_, b, Err()));
  // The lowest free number is reused: with Orders and Orders_3 present, the new table fills the
  // gap and does not become Orders_4.
  EXPECT_STREQ(query_table_title(add(orders_)), "Orders_2");
  add(stock_);
  // A name already ending in a number counts on from it, giving Stock_8 and not Stock_7_2.
  EXPECT_STREQ(query_table_title(add(stock_)), "Stock_8");
  // Titles are compared without regard to case, so "orders_2" clashes with Orders_2.
  EXPECT_STREQ(query_table_set_name(c, "orders_2").token(), "ErTabNm");
}

TEST_F(QueryDefinitions, GoneTablesAndFieldsAreDroppedAndStoredBack) {
  QueryTable* o = add(orders_);
  QueryTable* c = add(customers_);
  ASSERT_FALSE(query_join_add(model_, o, 1, c, 0, 0));
  Block b = write(model_);
  // The field of the join renamed: the join goes, nothing else.
  ASSERT_FALSE(field_set_name(cat_find_table(cat_, orders_)->fields->next, "Client"));
  bool back = false;
  Block again = reread(b, &back);
  EXPECT_TRUE(back);
  QueryDefinitionSummary s;
  ASSERT_FALSE(query_definition_check(reinterpret_cast<const char*>(again.bytes.data()),
                                      static_cast<long>(again.bytes.size()), "", &s));
  EXPECT_EQ(s.tables, 2);
  EXPECT_EQ(s.joins, 0);
  // A table deleted: the query loads without it.
  CatalogueItem* t = cat_find_item_by_number(cat_, customers_);
  t->flags |= kItemHidden;
  // Reads the original block again, not the one already cut down, so the table is lost in this
  // reading. The hidden flag stands for a deleted table.
  again = reread(b, &back);
  EXPECT_TRUE(back);
  ASSERT_FALSE(query_definition_check(reinterpret_cast<const char*>(again.bytes.data()),
                                      static_cast<long>(again.bytes.size()), "", &s));
  EXPECT_EQ(s.tables, 1);
  t->flags &= ~kItemHidden;
}

TEST_F(QueryDefinitions, DamagedBlocksAreBadFiles) {
  // A complete table entry of 36 bytes. Its number must be that of a real table, since one that is
  // gone is merely dropped and would not give the error looked for here.
  auto table_entry = [](Bytes& b, uint32_t number) {
    b.word(0x1010).word(36).word(number);
    for (int i = 0; i < 6; ++i) b.word(0);
  };
  std::vector<std::vector<uint8_t>> cases;
  {
    Bytes b;
    b.word(0x1010).word(4);  // size below 8
    cases.push_back(b.data());
  }
  {
    Bytes b;
    b.word(0x1010).word(400).word(orders_);  // past the block
    cases.push_back(b.data());
  }
  {
    Bytes b;
    // The size agrees with the bytes present, 5 words, but a table entry needs 9. The size must be
    // checked against the kind of entry as well as against the block.
    b.word(0x1010).word(20).word(orders_).word(0).word(0);  // too short for its words
    cases.push_back(b.data());
  }
  {
    Bytes b;
    table_entry(b, orders_);
    b.word(0x1011).word(24).word(0).word(0).word(0).word(0x41414141);  // unterminated name
    cases.push_back(b.data());
  }
  {
    Bytes b;
    table_entry(b, orders_);
    // After the size come a word, then for each side a table index, a word and the field name: 9
    // words, as "Id" with its padding fills one. The block has one table, so only index 0 is
    // valid.
    b.word(0x1011).word(36).word(0).word(0).word(0).text("Id").word(7).word(0).text("Id");  // no table 7
    cases.push_back(b.data());
  }
  {
    Bytes b;
    table_entry(b, orders_);
    // The first index is -1 when taken as signed, so a test against the table count alone would
    // let it pass.
    b.word(0x1011).word(36).word(0).word(0xFFFFFFFF).word(0).text("Id").word(0).word(0).text("Id");
    cases.push_back(b.data());
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    bool back = false;
    Err e = read_bytes(cases[i], &back);
    EXPECT_STREQ(e.token(), "ErBadFile") << i;
  }
}

TEST_F(QueryDefinitions, RelationshipsAreCopiedIntoQueries) {
  // The relationships: Customers.Id (left) to Orders.Customer, enforced, keep left.
  CatalogueItem* rel = add_item(0x30000, "Relationships");
  QueryModel* rm = nullptr;
  ASSERT_FALSE(query_model_new(cat_, rel, &rm));
  QueryTable *rc = nullptr, *ro = nullptr;
  ASSERT_FALSE(query_table_new(rm, cat_find_item_by_number(cat_, customers_), nullptr, -1, &rc));
  ASSERT_FALSE(query_table_new(rm, cat_find_item_by_number(cat_, orders_), nullptr, -1, &ro));
  ASSERT_FALSE(query_join_add(rm, rc, 0, ro, 1, kJoinEnforced | kJoinKeepA));
  // The temporary model is freed next, so this stored block is what the later adds have to find
  // the relationship in.
  ASSERT_FALSE(query_write_definition(rm, &rel->definition.data, &rel->definition.length));
  ASSERT_FALSE(query_free(&rm, Err()));
  // Orders first, then Customers (the relationship's left side): bit 2
  // cleared, bits 0 and 1 swapped.
  QueryTable* o = add(orders_);
  QueryTable* c = add(customers_);
  ASSERT_NE(model_->joins, nullptr);
  EXPECT_EQ(model_->joins->a.table, o);
  EXPECT_EQ(model_->joins->a.field, 1);
  EXPECT_EQ(model_->joins->b.table, c);
  EXPECT_EQ(model_->joins->b.field, 0);
  EXPECT_EQ(model_->joins->flags, kJoinKeepB);
  // One join in all: adding Orders alone makes none, as its partner is not there yet, and adding
  // Customers makes it once.
  EXPECT_EQ(model_->joins->next, nullptr);
}

TEST_F(QueryDefinitions, SeveralTables) {
  add(orders_);
  // The block is taken before the second table is added; the question is answered from the bytes
  // alone, without building a model.
  Block one = write(model_);
  EXPECT_FALSE(query_definition_has_several_tables(reinterpret_cast<const char*>(one.bytes.data()),
                                                   static_cast<long>(one.bytes.size())));
  add(customers_);
  Block two = write(model_);
  EXPECT_TRUE(query_definition_has_several_tables(reinterpret_cast<const char*>(two.bytes.data()),
                                                  static_cast<long>(two.bytes.size())));
}

}  // namespace
