// Query items: their SQL text and form entries in the text streams, and
// opening them, with the query compiler's services played by fakes.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/items/text_entries.h"

struct CompiledView {
  int compiles = 0;
};

namespace QB_FILE_NS {

std::string text_of(const CatalogueItem* item, int stream, uint32_t kind, const char* label = nullptr) {
  long offset = 0, length = 0;
  if (cat_item_text_entry(item, stream, kind, label, &offset, &length)) return "!";
  return std::string(item->streams[stream].data.bytes() + offset, static_cast<size_t>(length));
}

int entries(const CatalogueItem* item, int stream) {
  int n = 0;
  const ItemBytes& s = item->streams[stream];
  Err e = chunk_walk({reinterpret_cast<const uint8_t*>(s.data.bytes()), s.length}, "",
                     [&](const Chunk&) {
                       ++n;
                       return Err();
                     });
  return e ? -1 : n;
}

class QueryItems : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = query_services();
    saved_free_ = catalogue_services().compiled_free;
    query_services() = QueryServices{};
    catalogue_services().compiled_free = [](CatalogueItem* item, Err pending) {
      delete item->compiled;
      item->compiled = nullptr;
      return pending;
    };
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
    ASSERT_FALSE(cat_item_create(&item_, cat_, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(item_, "Q"));
    item_->number = 0x10000;
    cat_item_link(cat_, item_);
  }
  void TearDown() override {
    EXPECT_FALSE(cat_release(cat_, Err()));
    query_services() = saved_;
    catalogue_services().compiled_free = saved_free_;
  }

  QueryServices saved_;
  Err (*saved_free_)(CatalogueItem*, Err) = nullptr;
  DatabaseCatalogue* cat_ = nullptr;
  CatalogueItem* item_ = nullptr;
};

// The item being compiled by the fake compiler, which opens it again when
// asked to (a query that reads itself).
CatalogueItem* g_reopen = nullptr;

Err fake_compile(CatalogueItem*, CompiledView** view) {
  if (g_reopen) {
    CompiledView* inner = nullptr;
    QB_TRY(cat_query_open(g_reopen, &inner));
  }
  *view = new CompiledView;
  return Err();
}


TEST_F(QueryItems, MakingItems) {
  EXPECT_EQ(item_->catalogue, cat_);
  EXPECT_TRUE(item_->flags & kItemChanged);
  CatalogueItem* other = nullptr;
  // A class this layer does not make.
  EXPECT_STREQ(cat_item_create(&other, cat_, nullptr, 0x20000, -1, nullptr).token(), "ErIntern");
  EXPECT_EQ(other, nullptr);
  CatalogueItem* temp = nullptr;
  ASSERT_FALSE(cat_create_temp_item(cat_, nullptr, &temp));
  EXPECT_TRUE(cat_is_temporary_number(temp->number));
  EXPECT_EQ(cat_find_item_by_number(cat_, temp->number), temp);
  // A temporary item for a compiled part needs the compiler to hold the part.
  CatalogueItem* held = nullptr;
  EXPECT_STREQ(cat_create_temp_item(cat_, reinterpret_cast<QueryPart*>(8), &held).token(), "NoHook");
  EXPECT_EQ(held, nullptr);
}

TEST_F(QueryItems, TheSqlTextIsOneEntryOfStreamZero) {
  ASSERT_FALSE(cat_stream_add_text(item_, 0, 77, "Orders.Amount", 0xFFF, "> 5", 3));
  ASSERT_FALSE(cat_query_set_sql(item_, 2, "Select * From 'T'"));
  // Setting the SQL text dropped the form entry.
  EXPECT_EQ(entries(item_, 0), 1);
  ASSERT_FALSE(cat_stream_add_text(item_, 0, 77, "Orders.Amount", 0xFFF, "> 5", 3));
  ASSERT_FALSE(cat_stream_add_text(item_, 0, kTextEntrySql, nullptr, kTextValueSql, "Select 1", 8));
  EXPECT_EQ(entries(item_, 0), 2);  // one SQL text, whatever was added
  EXPECT_EQ(text_of(item_, 0, kTextEntrySql), "Select 1");
  EXPECT_EQ(text_of(item_, 0, 77, "orders.amount"), "> 5");  // labels without regard to case
  EXPECT_EQ(text_of(item_, 0, 77, "Orders"), "");
  EXPECT_TRUE(cat_item_has_sql_text(item_));
  // Dropping the form keeps the SQL text; removing the SQL text keeps the form.
  ASSERT_FALSE(cat_stream_drop_text(item_, 0));
  EXPECT_EQ(entries(item_, 0), 1);
  EXPECT_EQ(text_of(item_, 0, kTextEntrySql), "Select 1");
  ASSERT_FALSE(cat_stream_add_text(item_, 0, 77, "Orders.Amount", 0xFFF, "> 5", 3));
  ASSERT_FALSE(cat_stream_remove_sql(item_));
  EXPECT_FALSE(cat_item_has_sql_text(item_));
  EXPECT_EQ(text_of(item_, 0, 77), "> 5");
  // An empty text adds nothing; an empty SQL text only removes the old one.
  ASSERT_FALSE(cat_stream_add_text(item_, 1, 5, "X", 0xFFF, "", 0));
  EXPECT_EQ(entries(item_, 1), 0);
  ASSERT_FALSE(cat_query_set_sql(item_, 2, "Select 2"));
  ASSERT_FALSE(cat_query_set_sql(item_, 2, ""));
  EXPECT_FALSE(cat_item_has_sql_text(item_));
  EXPECT_EQ(entries(item_, 0), 0);
}

TEST_F(QueryItems, SqlTextIsStoredInTheStoredSyntax) {
  std::string text;
  // Without the compiler there is no conversion.
  EXPECT_STREQ(cat_query_set_sql(item_, 3, "Select * From T").token(), "NoHook");
  query_services().convert_syntax = [](std::string_view in, int from, int to, std::string* out) {
    *out = std::to_string(from) + ">" + std::to_string(to) + ":" + std::string(in);
    return Err();
  };
  ASSERT_FALSE(cat_query_set_sql(item_, 3, "x"));
  EXPECT_EQ(item_->sql_syntax, 2);
  EXPECT_EQ(text_of(item_, 0, kTextEntrySql), "3>2:x");
  ASSERT_FALSE(cat_query_get_sql(item_, 2, &text));
  EXPECT_EQ(text, "3>2:x");
  ASSERT_FALSE(cat_query_get_sql(item_, 3, &text));
  EXPECT_EQ(text, "2>3:3>2:x");
  // Without SQL text the text is written from the compiled query.
  ASSERT_FALSE(cat_query_set_sql(item_, 2, ""));
  ASSERT_FALSE(cat_query_get_sql(item_, 3, &text));
  EXPECT_EQ(text, "");
  query_services().generate_sql = [](CatalogueItem*, int mode, std::string* out) {
    *out = "written in " + std::to_string(mode);
    return Err();
  };
  ASSERT_FALSE(cat_query_get_sql(item_, 3, &text));
  EXPECT_EQ(text, "written in 3");
}

TEST_F(QueryItems, OpeningCompilesOnceAndCountsReferences) {
  CompiledView* view = nullptr;
  EXPECT_STREQ(cat_query_open(item_, &view).token(), "NoHook");
  EXPECT_EQ(cat_item_ref_count(item_), 0);
  query_services().compile = fake_compile;
  CompiledView* again = nullptr;
  ASSERT_FALSE(cat_query_open(item_, &view));
  ASSERT_FALSE(cat_query_open(item_, &again));
  EXPECT_EQ(view, again);
  EXPECT_EQ(cat_item_ref_count(item_), 2);
  ASSERT_FALSE(cat_query_release(item_, Err()));
  ASSERT_FALSE(cat_query_release(item_, Err()));
  EXPECT_EQ(item_->compiled, nullptr);
  // One release too many changes nothing.
  ASSERT_FALSE(cat_query_release(item_, Err()));
  EXPECT_EQ(cat_item_ref_count(item_), 0);
}

TEST_F(QueryItems, AQueryThatOpensItselfIsRefused) {
  query_services().compile = fake_compile;
  g_reopen = item_;
  CompiledView* view = nullptr;
  const Err e = cat_query_open(item_, &view);
  g_reopen = nullptr;
  EXPECT_STREQ(e.token(), "ErQuLp");
  EXPECT_STREQ(e.text(), "Query 'Q' is not allowed to refer to itself");
  EXPECT_EQ(cat_item_ref_count(item_), 0);
  EXPECT_EQ(item_->compiled, nullptr);
  EXPECT_EQ(item_->opening, 0);
  ASSERT_FALSE(cat_query_open(item_, &view));  // and it opens afterwards
  ASSERT_FALSE(cat_query_release(item_, Err()));
}

TEST_F(QueryItems, ATemporaryQueryGoesWithItsLastRelease) {
  query_services().compile = fake_compile;
  CatalogueItem* temp = nullptr;
  ASSERT_FALSE(cat_create_temp_item(cat_, nullptr, &temp));
  const int32_t number = temp->number;
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(temp, &view));
  ASSERT_FALSE(cat_query_release(temp, Err()));
  EXPECT_EQ(cat_find_item_by_number_any(cat_, number), nullptr);
  // A stored query stays.
  ASSERT_FALSE(cat_query_open(item_, &view));
  ASSERT_FALSE(cat_query_release(item_, Err()));
  EXPECT_EQ(cat_find_item_by_number(cat_, item_->number), item_);
}

}  // namespace QB_FILE_NS
