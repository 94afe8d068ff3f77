// A table's field list is copied into the catalogue row as it was last
// written while its change mark holds; every way the field layer changes a
// field where it stands clears the mark.  After each such change the row
// is written, the file closed and opened again: the change must be there,
// and the file must be byte for byte the one written with nothing kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_edit.h"
#include "storage/system/catalogue_rows.h"
#include "storage/tables/key_fields.h"
#include "storage/records/record_compress.h"
#include "storage/files/update_bracket.h"
#include "handle_support.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

TableDesc* table_at(DatabaseCatalogue* cat, int n) {
  TableDesc* t = cat_next_real_table(cat, nullptr);
  while (t && n-- > 0) t = cat_next_real_table(cat, t);
  return t;
}

FieldDesc* field_at(DatabaseCatalogue* cat, int table, int n) {
  TableDesc* t = table_at(cat, table);
  FieldDesc* f = t ? t->fields : nullptr;
  while (f && n-- > 0) f = f->next;
  return f;
}

// What the file keeps of a table's fields, one line each.
std::string described(DatabaseCatalogue* cat, int table) {
  std::string out;
  auto text = [](const FlexAnchor& a) { return std::string(a.empty() ? "" : a.bytes()); };
  for (const FieldDesc* f = table_at(cat, table)->fields; f; f = f->next) {
    char head[96];
    std::snprintf(head, sizeof head, "%u %u %d %x %d %x %d ", f->id, f->constraint, f->type, f->flags & 0x7FF,
                  f->ident3, f->format.flags, f->format.places);
    out += head + std::string(field_name(f) ? field_name(f) : "") + "|" + text(f->expression) + "|" +
           text(f->check) + "|" + text(f->text3) + "|" + std::string(f->format.prefix, 3) + "\n";
  }
  return out;
}

// Three tables of four fields, the row written once (every table's list
// then stands as written).
DatabaseHandle* designed_file(const std::string& path) {
  DatabaseHandle* h = new_database_of_version(path, 26);
  if (!h) return nullptr;
  DatabaseCatalogue* cat = h->catalogue;
  for (int t = 0; t < 3; ++t) {
    int32_t n = -1;
    EXPECT_FALSE(cat_new_table(cat, ("Table" + std::to_string(t)).c_str(), &n));
    for (int k = 0; k < 4; ++k) {
      FieldDesc* f = nullptr;
      EXPECT_FALSE(fieldlist_append_new(cat_find_table(cat, n), &f));
      EXPECT_FALSE(field_set_name(f, ("Field" + std::to_string(k)).c_str()));
      f->type = k == 1 ? kTypeInteger : kTypeText;
      if (k == 0) f->flags |= kFieldKey;
    }
  }
  for (CatalogueItem* i = cat->items; i; i = i->next) i->flags &= ~kItemClearedAtLoad;
  EXPECT_FALSE(write_catalogue_row(cat));
  return h;
}

// An edit through the field layer's own calls, with nothing else told.
struct FieldChange {
  const char* what;
  int table;  // the table whose list it changes
  std::function<void(DatabaseCatalogue*)> apply;
};

void apply_edit(DatabaseCatalogue* c, int table, int field, uint32_t mask, const std::function<void(FieldEdit*)>& set) {
  FieldEdit edit;
  field_to_edit(field_at(c, table, field), &edit);
  set(&edit);
  EXPECT_FALSE(field_apply_changes(field_at(c, table, field), edit, mask));
}

TEST(FieldListMarks, EveryChangeInPlaceIsInTheFileAfterTheNextStore) {
  TestDir dir("field_list_marks");
  const FieldChange changes[] = {
      {"a field renamed", 0, [](DatabaseCatalogue* c) { EXPECT_FALSE(field_set_name(field_at(c, 0, 2), "Renamed")); }},
      {"a field renamed to a name in use", 1,
       [](DatabaseCatalogue* c) { EXPECT_FALSE(field_set_name_unique(field_at(c, 1, 3), "Field1", true, true)); }},
      {"a field numbered", 2, [](DatabaseCatalogue* c) { EXPECT_FALSE(field_name_numbered(field_at(c, 2, 1), "Part", 4)); }},
      {"a field made a key (and moved)", 1,
       [](DatabaseCatalogue* c) { EXPECT_FALSE(field_set_flags(field_at(c, 1, 3), kFieldKey, kFieldKey)); }},
      {"a key given up (and moved)", 0,
       [](DatabaseCatalogue* c) { EXPECT_FALSE(field_set_flags(field_at(c, 0, 0), 0, kFieldKey)); }},
      {"a flag updated", 2, [](DatabaseCatalogue* c) { field_flags_update(field_at(c, 2, 2), kFieldRequired, kFieldRequired); }},
      {"a flag of a pair updated", 2,
       [](DatabaseCatalogue* c) { field_flags_update_pair(field_at(c, 2, 3), kFieldUnique, kFieldUnique); }},
      {"every field a key", 0, [](DatabaseCatalogue* c) { EXPECT_FALSE(fieldlist_set_all_keys(table_at(c, 0))); }},
      {"a flag on every field", 1,
       [](DatabaseCatalogue* c) { EXPECT_FALSE(fieldlist_set_flags_each(table_at(c, 1), kFieldRequired, kFieldRequired)); }},
      {"an edit's type", 0,
       [](DatabaseCatalogue* c) { apply_edit(c, 0, 3, kEditType, [](FieldEdit* e) { e->type = kTypeReal; }); }},
      {"an edit's name and flags", 1,
       [](DatabaseCatalogue* c) {
         apply_edit(c, 1, 2, kEditName | kEditFlags, [](FieldEdit* e) {
           std::snprintf(e->name, sizeof e->name, "Edited");
           e->flag_value = kFieldDescending;
           e->flag_mask = kFieldDescending;
         });
       }},
      {"an edit's formula", 2,
       [](DatabaseCatalogue* c) {
         apply_edit(c, 2, 1, kEditExpression, [](FieldEdit* e) { std::snprintf(e->expression, sizeof e->expression, "1+2"); });
       }},
      {"an edit's check", 0,
       [](DatabaseCatalogue* c) {
         apply_edit(c, 0, 2, kEditCheck, [](FieldEdit* e) { std::snprintf(e->check, sizeof e->check, "Field2 <> ''"); });
       }},
      {"an edit's third text", 1,
       [](DatabaseCatalogue* c) {
         apply_edit(c, 1, 1, kEditText3, [](FieldEdit* e) { std::snprintf(e->text3, sizeof e->text3, "note"); });
       }},
      {"an edit's display format", 2,
       [](DatabaseCatalogue* c) {
         apply_edit(c, 2, 1, kEditFormat, [](FieldEdit* e) {
           e->format.places = 2;
           e->format.prefix[0] = '$';
         });
       }},
      {"a field copied from another", 0,
       [](DatabaseCatalogue* c) { EXPECT_FALSE(fielddesc_copy_from(field_at(c, 0, 3), field_at(c, 2, 2))); }},
      {"a field appended", 1,
       [](DatabaseCatalogue* c) {
         FieldDesc* f = nullptr;
         EXPECT_FALSE(fieldlist_append_new(table_at(c, 1), &f));
         EXPECT_FALSE(field_set_name(f, "Added"));
       }},
      {"a field deleted", 2, [](DatabaseCatalogue* c) { field_delete(field_at(c, 2, 1)); }},
      {"names made unique", 0,
       [](DatabaseCatalogue* c) {
         // Two fields of one name (the second's name set in place, as a
         // reader does) made unique: the change comes from the numbering.
         FieldDesc* f = field_at(c, 0, 3);
         EXPECT_FALSE(field_set_name(f, "Field1"));
         ASSERT_FALSE(write_catalogue_row(c));
         EXPECT_NE(table_at(c, 0)->fields_mark, 0u);
         EXPECT_FALSE(fieldlist_make_names_unique(table_at(c, 0)));
       }},
      {"keys that cannot be keys put right", 1,
       [](DatabaseCatalogue* c) {
         TableDesc* t = table_at(c, 1);
         t->fields->type = kTypeGraphic;  // as a list read from an older file can have it
         field_touch(t->fields);
         ASSERT_FALSE(write_catalogue_row(c));
         EXPECT_NE(t->fields_mark, 0u);
         table_fix_key_fields(t);
       }},
  };
  for (const FieldChange& change : changes) {
    std::string paths[2];
    std::string expected;
    for (int afresh = 0; afresh < 2; ++afresh) {
      paths[afresh] = dir.path(std::string(afresh ? "afresh" : "kept") + ".qb1");
      compress_forget_kept();
      DatabaseHandle* h = nullptr;
      ASSERT_NO_FATAL_FAILURE(h = designed_file(paths[afresh]));
      ASSERT_NE(h, nullptr);
      DatabaseCatalogue* cat = h->catalogue;
      for (int t = 0; t < 3; ++t) EXPECT_NE(table_at(cat, t)->fields_mark, 0u) << change.what << ", table " << t;
      const std::string before = described(cat, change.table);
      change.apply(cat);
      expected = described(cat, change.table);
      EXPECT_NE(expected, before) << change.what << ": the change changes the list";
      EXPECT_EQ(table_at(cat, change.table)->fields_mark, 0u) << change.what;
      if (afresh) {
        cat_forget_written_items(cat);
        compress_forget_kept();
      }
      ASSERT_FALSE(write_catalogue_row(cat)) << change.what;
      // The other tables' lists were copied as kept, this one written.
      for (int t = 0; t < 3; ++t) EXPECT_NE(table_at(cat, t)->fields_mark, 0u) << change.what << ", table " << t;
      save_and_close(h);
      compress_forget_kept();
      h = open_handle(paths[afresh]);
      ASSERT_NE(h, nullptr) << change.what;
      EXPECT_EQ(described(h->catalogue, change.table), expected) << change.what << (afresh ? ", afresh" : ", kept");
      close_handle(h);
    }
    EXPECT_EQ(read_bytes_but_identity(paths[0]), read_bytes_but_identity(paths[1])) << change.what;
    const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + paths[0] + " 2>&1");
    EXPECT_EQ(check.out, "ok\n") << change.what;
  }
}

// A member set where it stands without the mark is what the mark cannot
// see: the tests' check of every trusted item stops the run.  The check is
// read from the environment once per process, so the death runs in a fresh
// run of this program with the check on, however the tests were started;
// that run makes its file in a folder of its own (named by its process).
TEST(FieldListMarks, AChangeWithoutItsMarkStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* before = std::getenv("QB_CHECK_KEPT_ITEMS");
  const std::string kept = before ? before : "";
  setenv("QB_CHECK_KEPT_ITEMS", "1", 1);
  struct PutBack {
    bool had;
    std::string value;
    ~PutBack() { had ? setenv("QB_CHECK_KEPT_ITEMS", value.c_str(), 1) : unsetenv("QB_CHECK_KEPT_ITEMS"); }
  } put_back{before != nullptr, kept};
  const std::string stem = "field_list_unmarked_";
  TestDir dir(stem + std::to_string(getpid()));
  const std::string path = dir.path("unmarked.qb1");
  compress_forget_kept();
  DatabaseHandle* h = nullptr;
  ASSERT_NO_FATAL_FAILURE(h = designed_file(path));
  ASSERT_NE(h, nullptr);
  field_at(h->catalogue, 1, 2)->type = kTypeDate;
  EXPECT_DEATH(write_catalogue_row(h->catalogue).ignore(), "changed without its change mark");
  // The folder the dead run left.
  std::vector<std::string> names;
  if (!fs_posix()->list_dir(QB_TEST_TMP, &names))
    for (const std::string& n : names)
      if (n.rfind(stem, 0) == 0 && n != stem + std::to_string(getpid()))
        TestDir::remove_tree(std::string(QB_TEST_TMP) + "/" + n);
  field_touch(field_at(h->catalogue, 1, 2));
  EXPECT_FALSE(write_catalogue_row(h->catalogue));
  save_and_close(h);
}

}  // namespace QB_FILE_NS
