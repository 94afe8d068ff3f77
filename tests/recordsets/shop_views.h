// A small shop (sql/plan_fixture.h) with cursors over queries of it, for
// tests of what is read and written through views: every query compiled
// and every cursor opened is released at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "fields/value_text.h"
#include "recordsets/actions/action_query.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/cursors/view_edit.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace shop_views {

// A value of a record as its display text ("" for null).
inline std::string text_of(FieldDesc* f, RecordBuffer* b) {
  const FieldType type = field_value_type(f);
  TypedValue v;
  EXPECT_FALSE(field_get_value_ex(f, b, 0, &v));
  if (value_is_null(type, v)) return "";
  uint32_t content = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  EXPECT_FALSE(value_format(type, v, 1, nullptr, nullptr, &content, &anchor, &offset, &length));
  return length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : "";
}

// The field of the cursor's record at `index`, in chain order.
inline FieldDesc* view_field(RecordCursor* c, int index) {
  FieldDesc* f = cursor_table(c)->fields;
  while (f && index-- > 0) f = f->next;
  return f;
}

// A buffer over a query's parameter list holding the values given as
// display texts, in the list's order (a missing or empty text: null).
inline Err parameter_values(TableDesc* list, const std::vector<std::string>& values, RecordBuffer** out) {
  *out = nullptr;
  QB_TRY(recbuf_create(list, out));
  recbuf_set_nulls(*out);
  Err e;
  size_t k = 0;
  for (FieldDesc* f = list->fields; f && !e; f = f->next, ++k) {
    const std::string text = k < values.size() ? values[k] : std::string();
    if (text.empty()) continue;
    TypedValue v;
    FlexAnchor anchor;
    e = flex_strdup(text.c_str(), &anchor);
    if (!e) e = field_parse_text(f, &v, kContentText, &anchor, 0, static_cast<int32_t>(text.size()));
    if (!e) e = recbuf_store_copy(f, *out, &v);
    flex_free(&anchor).ignore();
  }
  if (e) recbuf_free(out, Err()).ignore();
  return e;
}

// Writes a display text into a field of a view cursor's record (parsed as
// the field's type), through the view; the outcome.
inline std::string write_text(RecordCursor* c, int index, const char* text) {
  FieldDesc* f = view_field(c, index);
  TypedValue v;
  FlexAnchor source;
  Err e = flex_strdup(text, &source);
  if (!e) e = field_parse_text(f, &v, kContentText, &source, 0, static_cast<int32_t>(std::strlen(text)));
  if (!e) e = rset_store_value(c, f, &v);
  flex_free(&source).ignore();
  return shop::outcome(e);
}

// Runs an action statement in a temporary query; the outcome.
inline std::string run_statement(DatabaseCatalogue* catalogue, const std::string& sql) {
  CatalogueItem* item = nullptr;
  Err e = cat_create_temp_item(catalogue, nullptr, &item);
  if (!e) e = cat_query_set_sql(item, kModeUser, sql);
  CompiledView* view = nullptr;
  if (!e) e = cat_query_open(item, &view);
  if (e) return shop::outcome(item ? cat_query_discard(item, e) : e);
  e = action_query_run(item, view->root);
  return shop::outcome(cat_query_release(item, e));
}

// The cursor's record as texts, a field at a time in chain order, each
// `text_of(field, buffer)`.
template <typename TextOf>
std::vector<std::string> record_texts(RecordCursor* c, TextOf text_of) {
  std::vector<std::string> texts;
  for (TableDesc* node = cursor_table(c); node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) texts.push_back(text_of(f, cursor_record_buffer(c)));
  return texts;
}

// Runs a SELECT statement in a temporary query through the cursor that
// `open(view, &cursor)` opens over its compiled view (an Err), calling
// `row(cursor)` (an Err) on each row in turn until one fails; the outcome.
template <typename Open, typename EachRow>
std::string each_row_through(DatabaseCatalogue* catalogue, const std::string& sql, Open open, EachRow row) {
  CatalogueItem* item = nullptr;
  Err e = cat_create_temp_item(catalogue, nullptr, &item);
  if (!e) e = cat_query_set_sql(item, kModeUser, sql);
  CompiledView* view = nullptr;
  if (!e) e = cat_query_open(item, &view);
  if (e) return shop::outcome(item ? cat_query_discard(item, e) : e);
  RecordCursor* c = nullptr;
  e = open(view, &c);
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    e = row(c);
  }
  if (c) e = cursor_close(c, e);
  return shop::outcome(cat_query_release(item, e));
}

// Runs a SELECT statement in a temporary query through the cursor a record
// window opens, or (with `reader`) a reader's (stepped where the plan
// allows), calling `row` with the cursor on each row in turn; the outcome.
inline std::string each_row(DatabaseCatalogue* catalogue, const std::string& sql, bool reader,
                            const std::function<void(RecordCursor*)>& row) {
  return each_row_through(
      catalogue, sql,
      [&](CompiledView* view, RecordCursor** c) {
        return reader ? recordset_open_reader(view->view, nullptr, nullptr, c)
                      : recordset_open_cursor(view->view, nullptr, kLockNone, c);
      },
      [&](RecordCursor* c) {
        row(c);
        return Err();
      });
}

// A relation made by hand: numbered as a join constraint, the join as its
// text, its relation flags on its join, held open as the catalogue would
// (the caller releases *item_out).
inline void make_relation(DatabaseCatalogue* catalogue, int32_t number, const char* name, const char* sql,
                          uint32_t flags, CatalogueItem** item_out) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item, name));
  item->number = number;
  cat_item_link(catalogue, item);
  Err e = cat_query_set_sql(item, kModeUser, sql);
  ASSERT_FALSE(e) << shop::outcome(e);
  CompiledView* view = nullptr;
  e = cat_query_open(item, &view);
  ASSERT_FALSE(e) << shop::outcome(e);
  *item_out = item;
  QueryPart* join = view->root->left;
  while (join && !join->right) join = join->left;
  ASSERT_NE(join, nullptr);
  join->flags |= flags | (1u << kPartRelationShift);
}

class ShopViews : public ::testing::Test {
 protected:
  explicit ShopViews(const char* dir) : dir_(dir) {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    for (RecordCursor* c : cursors_) EXPECT_FALSE(cursor_close(c, Err()));
    for (CatalogueItem* item : items_) EXPECT_FALSE(cat_query_release(item, Err()));
    cursors_.clear();
    items_.clear();
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
    h_ = nullptr;
  }
  // The shop made afresh in a file of its own (`name`), for a test that
  // empties it and goes on with another case.
  void renew_shop(const char* name) {
    TearDown();
    h_ = shop::make_shop(dir_.path(name));
    ASSERT_NE(h_, nullptr);
  }
  // A cursor over the statement's result, as a window opens it, or (with
  // `reader`) for a reader that reads its rows once; with `run_budget`, the
  // memory its runs may take before their rows go to a temporary file.
  // `shared_run`: the cursor reads a run shared with other cursors, as a
  // record window's does, rather than working out sorted or grouped rows
  // for itself.
  RecordCursor* open(const std::string& sql, bool reader = false, int64_t run_budget = -1, bool shared_run = false) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (e) return nullptr;
    items_.push_back(item);
    if (run_budget >= 0) query_runs_set_memory_budget(view->root, run_budget);
    if (shared_run) query_runs_set_cursors_read_runs(view->root, true);
    RecordCursor* c = nullptr;
    if (reader)
      e = recordset_open_reader(view->view, nullptr, nullptr, &c);
    else
      e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (c) cursors_.push_back(c);
    return c;
  }
  // A cursor over a table of the shop by its number (3 Customers, 4 Orders,
  // 5 Lines, 6 People).
  RecordCursor* open_table(int number) {
    RecordCursor* c = nullptr;
    EXPECT_FALSE(
        cursor_open_on_table(cat_find_table(h_->catalogue, number), nullptr, kLockNone, kCursorKindTable, &c));
    if (c) cursors_.push_back(c);
    return c;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  std::vector<CatalogueItem*> items_;
  std::vector<RecordCursor*> cursors_;
};

}  // namespace shop_views
