/*
 * Checks the layouts of a catalogue: adding, copying, finding, ordering, renumbering and deleting
 * them, and writing and reading their directory. The entries form a linked list from cat_->layouts
 * with the newest at the head, while order holds their place among each other, so the sequence in
 * which a test makes them decides ties. Tests that need a database put a fake one in cat_->handle
 * and take it out again at the end; a second catalogue is released by the test that derived it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/db_error.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/page_settings.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"
#include "fake_database.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

class Layouts : public CatalogueTest {
 protected:
  LayoutEntry* make(int32_t number, const char* name, int32_t order = -1) {
    LayoutEntry* e = nullptr;
    EXPECT_FALSE(cat_layout_new(cat_, 3, number, name, &e));
    if (order >= 0) e->order = order;
    return e;
  }
  std::vector<int32_t> numbers() const {
    std::vector<int32_t> n;
    for (LayoutEntry* e = cat_->layouts; e; e = e->next) n.push_back(e->number);
    return n;
  }
};

std::string name_of(const LayoutEntry* e) { return e && cat_layout_name(e) ? cat_layout_name(e) : ""; }


TEST_F(Layouts, TheFirstLayoutIs256WithOrder1) {
  LayoutEntry* first = nullptr;
  ASSERT_FALSE(cat_add_layout(cat_, nullptr, nullptr, false, false, &first));
  EXPECT_EQ(first->number, 256);
  EXPECT_EQ(first->order, 1);
  // No table was asked for and nothing is stored yet, hence -1 twice; a definition length of -1
  // means none is held.
  EXPECT_EQ(first->table, -1);
  EXPECT_EQ(first->stored_number, -1);
  EXPECT_EQ(first->mask, 0x400007FFu);
  EXPECT_EQ(first->definition_length, -1);
  EXPECT_EQ(name_of(first), "Layout1");
  LayoutEntry* second = nullptr;
  ASSERT_FALSE(cat_add_layout(cat_, nullptr, "Report", true, false, &second));
  EXPECT_EQ(second->number, 257);
  EXPECT_EQ(second->order, 2);
  EXPECT_EQ(cat_->changed, 1);  // appended
  EXPECT_EQ(cat_->layouts, second);  // new entries go to the head
}

TEST_F(Layouts, ALayoutCopiedFromAnotherKeepsItsNumberWhenFree) {
  DatabaseCatalogue* other = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &other));
  LayoutEntry* source = nullptr;
  ASSERT_FALSE(cat_layout_new(other, 4, 300, "Invoice", &source));
  source->order = 9;
  source->mask = 0x6;
  source->mask2 = 0x77;
  source->page[16] = 150;
  source->state = kLayoutChanged;

  LayoutEntry* copy = nullptr;
  // A null name means the source's name. Number, table, order, masks and page settings come
  // across, while state and stored table start afresh.
  ASSERT_FALSE(cat_add_layout(cat_, source, nullptr, false, false, &copy));
  EXPECT_EQ(copy->number, 300);
  EXPECT_EQ(copy->table, 4);
  EXPECT_EQ(copy->stored_table, -1);
  EXPECT_EQ(copy->order, 9);
  EXPECT_EQ(copy->mask, 0x6u);
  EXPECT_EQ(copy->mask2, 0x77u);
  EXPECT_EQ(copy->page[16], 150);
  EXPECT_EQ(copy->state, 0u);
  EXPECT_EQ(copy->source, source);
  EXPECT_EQ(name_of(copy), "Invoice");

  LayoutEntry* again = nullptr;
  ASSERT_FALSE(cat_add_layout(cat_, source, "Invoice 2", true, false, &again));
  EXPECT_EQ(again->number, 301);  // 300 is taken here
  EXPECT_EQ(again->order, 10);    // appended: the end of the low band
  EXPECT_FALSE(cat_release(other, Err()));
}

TEST_F(Layouts, ALayoutCanMakeItsOwnTableAndTakeTheDefaultLayout) {
  // Static, so that the lambda below can use it without a capture.
  static LayoutEntry* default_layout = nullptr;
  DatabaseCatalogue* defaults = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &defaults));
  ASSERT_FALSE(cat_layout_new(defaults, 3, 256, "Default form", &default_layout));
  default_layout->page[0] = 5;
  CatalogueServices saved = catalogue_services();
  catalogue_services().default_layout = [](uint32_t, LayoutEntry** e) {
    *e = default_layout;
    return Err();
  };
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_add_layout(cat_, nullptr, "Contacts", false, true, &e));
  // The services are shared by the whole program, so the old ones go back before the results are
  // checked.
  catalogue_services() = saved;
  // The last true makes a table named after the layout; 3 is the number it gets in this catalogue.
  EXPECT_EQ(e->table, 3);
  EXPECT_EQ(name_of(e), "Contacts");
  EXPECT_STREQ(cat_find_item_by_number(cat_, 3)->item_name(), "Contacts");
  EXPECT_EQ(e->source, default_layout);
  EXPECT_EQ(e->page[0], 5);
  EXPECT_FALSE(cat_release(defaults, Err()));
}

TEST_F(Layouts, FindingByNumberNameAndMask) {
  LayoutEntry* a = make(256, "Form", 3);
  LayoutEntry* b = make(257, "List", 2);
  LayoutEntry* c = make(258, "Other list", 2);
  a->mask = 0x2;
  b->mask = 0x4;
  c->mask = 0x4;
  EXPECT_EQ(cat_find_layout(cat_, 257, 0), b);
  EXPECT_EQ(cat_find_layout(cat_, 257, 0x2), nullptr);
  EXPECT_EQ(cat_find_layout(cat_, 999, 0), nullptr);
  // Number 0 asks for the lowest order. b and c tie at 2; c was made later, so it stands nearer
  // the head and wins. A mask of 0 lets any layout through, while 0x2 or 0x4 leaves out those
  // without that bit.
  EXPECT_EQ(cat_find_layout(cat_, 0, 0), c);  // lowest order, first of equals in the list
  EXPECT_EQ(cat_find_layout(cat_, 0, 0x4), c);
  EXPECT_EQ(cat_find_layout(cat_, 0, 0x2), a);
  // Case does not matter, but the whole name must match: "Other list" stands nearer the head and
  // is passed over.
  EXPECT_EQ(cat_find_layout_by_name(cat_, "LIST", 0), b);
  EXPECT_EQ(cat_find_layout_by_name(cat_, "List", 0x2), nullptr);
  EXPECT_EQ(cat_layout_count(cat_), 3);
  EXPECT_EQ(cat_layout_count_masked(cat_, 0x4), 2);
}

TEST_F(Layouts, MovingSwapsOrdersWithTheNeighbour) {
  LayoutEntry* a = make(256, "A", 1);
  LayoutEntry* b = make(257, "B", 5);
  LayoutEntry* c = make(258, "C", 3);
  // The neighbour is the next by order, not by number or list place: A 1, C 3, B 5. C trades with
  // A here; later A, by then at 3, trades with B at 5.
  cat_layout_move(c, -1);
  EXPECT_EQ(c->order, 1);
  EXPECT_EQ(a->order, 3);
  EXPECT_EQ(cat_->changed, 1);
  cat_->changed = 0;
  cat_layout_move(c, -1);  // first already
  EXPECT_EQ(c->order, 1);
  EXPECT_EQ(cat_->changed, 0);
  cat_layout_move(a, 1);
  EXPECT_EQ(a->order, 5);
  EXPECT_EQ(b->order, 3);
}

TEST_F(Layouts, TogglingMovesBetweenTheBands) {
  LayoutEntry* a = make(256, "A", 1);
  LayoutEntry* b = make(257, "B", 2);
  // A layout goes to the end of the other band: A and B get places 1 and 2 in the high band, and A
  // comes back to an empty low band as 1, so the next new layout gets 2.
  cat_layout_toggle_band(a);
  EXPECT_EQ(a->order, kLayoutHighBand + 1);
  cat_layout_toggle_band(b);
  EXPECT_EQ(b->order, kLayoutHighBand + 2);
  cat_layout_toggle_band(a);
  EXPECT_EQ(a->order, 1);
  LayoutEntry* c = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 3, 258, "C", &c));
  EXPECT_EQ(c->order, 2);  // the low band's end
}

TEST_F(Layouts, DuplicateNumbersAreRenumberedAndStored) {
  FakeDatabase db;
  cat_->handle = &db;
  LayoutEntry* older = make(300, "Older");
  LayoutEntry* newer = make(300, "Newer");
  make(256, "Main");
  // The list runs Main, Newer, Older, so Newer is met first and keeps 300; Older moves to the free
  // 301 and is the one layout stored.
  ASSERT_FALSE(cat_renumber_duplicate_layouts(cat_));
  EXPECT_EQ(newer->number, 300);  // first in the list
  EXPECT_EQ(older->number, 301);
  EXPECT_EQ(db.stored_layouts, (std::vector<int32_t>{301}));
  EXPECT_EQ(db.flushes, 1);
  ASSERT_FALSE(cat_renumber_duplicate_layouts(cat_));
  EXPECT_EQ(db.flushes, 1);  // nothing moved: no flush
  // db is local while cat_ lives on into TearDown, so the pointer must be taken out first.
  cat_->handle = nullptr;
}

TEST_F(Layouts, TheDirectoryRoundTrips) {
  cat_->directory_word = 0xABCD;
  LayoutEntry* a = make(256, "Main", 4);
  a->mask2 = 0x11;
  // Differs from the table 3 that make() gives: the directory keeps 7, and reading it back sets
  // both table and stored_table to 7.
  a->stored_table = 7;
  make(300, "", 2);
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_layout_directory(cat_, &anchor, &length));
  Block b = take_block(&anchor, length);
  // An entry is six words and the name with its zero, padded to four bytes: 24 + 4 = 28 without a
  // name, 24 + 8 = 32 for Main. The head takes 12.
  ASSERT_EQ(b.bytes.size(), 12u + 28u + 32u);
  EXPECT_EQ(b.word(0), kChunkDirectoryHead);
  EXPECT_EQ(b.word(4), 12u);
  EXPECT_EQ(b.word(8), 0xABCDu);
  EXPECT_EQ(b.word(12), kChunkDirectoryEntry);
  EXPECT_EQ(b.word(16), 28u);  // the unnamed entry, first in the list

  DatabaseCatalogue* other = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &other));
  ASSERT_FALSE(cat_read_layout_directory(other, b.span()));
  EXPECT_EQ(other->directory_word, 0xABCDu);
  LayoutEntry* r = cat_find_layout(other, 256, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(name_of(r), "Main");
  EXPECT_EQ(r->table, 7);
  EXPECT_EQ(r->stored_table, 7);
  EXPECT_EQ(r->stored_number, 256);
  EXPECT_EQ(r->mask2, 0x11u);
  EXPECT_EQ(r->order, 4);
  ASSERT_NE(cat_find_layout(other, 300, 0), nullptr);
  EXPECT_EQ(cat_find_layout(other, 300, 0)->order, 2);
  EXPECT_FALSE(cat_release(other, Err()));
}

TEST_F(Layouts, ADirectoryOfOnlyItsHead) {
  Bytes b;
  b.word(kChunkDirectoryHead).word(12).word(42);
  ASSERT_FALSE(cat_read_layout_directory(cat_, b.span()));
  EXPECT_EQ(cat_->directory_word, 42u);
  EXPECT_EQ(cat_layout_count(cat_), 0);
}

TEST_F(Layouts, ADamagedDirectoryStopsAtTheDamage) {
  Bytes b;
  b.word(kChunkDirectoryEntry).word(28).word(3).word(256).word(0).word(1).word(0);
  // The name abcd fills the entry to its end without a zero. The entry read before it stays in the
  // catalogue, so a failed read is not rolled back; that the directory starts without a head is no
  // fault.
  b.word(kChunkDirectoryEntry).word(28).word(3).word(257).word(0).word(1).raw({'a', 'b', 'c', 'd'});
  Err e = cat_read_layout_directory(cat_, b.span());
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), kDbErrBadFile);
  EXPECT_EQ(numbers(), (std::vector<int32_t>{256}));
}

TEST_F(Layouts, DefinitionsBringTheirPageSettings) {
  Bytes page;
  page.word(12).word(kPageWord0).word(0);
  std::string definition = "layout objects";
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_set_definition(cat_, 3, 260, "Labels",
                                         {reinterpret_cast<const uint8_t*>(definition.data()),
                                          static_cast<long>(definition.size())},
                                         page.span(), &e));
  EXPECT_EQ(e->number, 260);
  EXPECT_EQ(e->definition_length, static_cast<long>(definition.size()));
  EXPECT_EQ(std::string(e->definition.bytes(), definition.size()), definition);
  EXPECT_EQ(e->page[0], 1);
  EXPECT_EQ(e->page[16], 100);
  LayoutEntry* same = nullptr;
  // The same table and number lead to the entry already there, so none is added. Dropping the
  // definition afterwards leaves the entry in place.
  ASSERT_FALSE(cat_layout_set_definition(cat_, 3, 260, "Labels", {}, page.span(), &same));
  EXPECT_EQ(same, e);
  ASSERT_FALSE(cat_layout_drop_definition(e, Err()));
  EXPECT_EQ(e->definition_length, -1);
  EXPECT_EQ(cat_layout_count(cat_), 1);
}

TEST_F(Layouts, DeletingALayoutWhoseRowIsGoneIsQuiet) {
  static std::vector<std::string> boxes;
  boxes.clear();  // each run of the test counts afresh
  ErrorBoxHook saved = set_error_box_hook([](const std::string& t) { boxes.push_back(t); });
  struct Missing : FakeDatabase {
    uint32_t error = kDbErrRecordNotFound;
    Err delete_layout(int32_t, int32_t) override { return db_make_error(error, "row"); }
  } db;
  cat_->handle = &db;
  LayoutEntry* gone = make(256, "Gone");
  gone->stored_number = 256;
  cat_layout_delete(gone);
  EXPECT_TRUE(boxes.empty());
  LayoutEntry* failing = make(257, "Failing");
  failing->stored_number = 257;
  db.error = kDbErrBadFile;
  cat_layout_delete(failing);
  // One box for two deletes: a missing row is kept quiet, the other error is shown. Both layouts
  // leave the catalogue all the same.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Invalid database file 'row'"}));
  EXPECT_EQ(cat_layout_count(cat_), 0);
  set_error_box_hook(saved);
  cat_->handle = nullptr;
}

TEST_F(Layouts, SettersAndAccessors) {
  LayoutEntry* e = make(256, "Main");
  ASSERT_FALSE(cat_layout_set_name(e, "Main"));
  EXPECT_EQ(name_of(e), "Main");
  ASSERT_FALSE(cat_layout_set_name(e, "Form"));
  EXPECT_EQ(name_of(e), "Form");
  const int32_t print[7] = {1, 2, 3, 4, 5, 6, 7};
  // The seven words land in page[1] to page[7]; the margins follow from page[8] and are handed out
  // as a pointer into the entry.
  cat_layout_set_page_words(e, print);
  EXPECT_EQ(e->page[1], 1);
  EXPECT_EQ(e->page[7], 7);
  EXPECT_EQ(cat_layout_margins(e), e->page + 8);
  cat_layout_set_table(e, 9);
  EXPECT_EQ(cat_layout_table(e), 9);
  EXPECT_EQ(cat_->changed, 1);
}

}  // namespace QB_FILE_NS
