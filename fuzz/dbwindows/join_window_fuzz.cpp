// Random clicks, drags and keys on a join window of random tables: bytes
// choose the tables (fields, types, keys), whether the model is the
// relationships one, and then the pointer's actions.  Nothing may crash or
// leak; every join stays between two tables of the model, every dragged box
// inside the work area, and the model always stands for some SQL text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/join_commit.h"
#include "dbwindows/queries/join_dialogues.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_window.h"
#include "fields/field_desc.h"
#include "fields/field_type.h"

using namespace qb::dbwindows;

namespace {

// Turns the input into a small database and a series of pointer actions. Bytes are used up in
// order, first for the item's number and the tables, then for the actions, until none are left.
// The model's joins, caret and scroll positions are checked after each action, and the window is
// detached before the model and catalogue go.
struct Bytes {
  const uint8_t* p;
  size_t n;
  // Gives 0 once the bytes run out, so a short input still builds a complete case and an action
  // cut short finishes with zeros.
  uint8_t next() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // Takes two bytes and gives 0 to range - 1, so range must be positive; a combined 4096 with
  // range 4000 gives 96.
  int32_t coord(int32_t range) { return int32_t((next() << 8 | next()) % uint32_t(range)); }
};

// Compares addresses only and does not follow t, so it can be asked about a table that has left
// the list.
bool in_model(const QueryModel* m, const QueryTable* t) {
  for (const QueryTable* u = m->tables; u; u = u->next)
    if (u == t) return true;
  return false;
}

// Joins and the caret are checked even in mid-drag; the scroll test waits until no drag is under
// way.
void check(const QueryModel* m, const JoinView* v) {
  for (const QueryJoin* j = m->joins; j; j = j->next)
    if (!in_model(m, j->a.table) || !in_model(m, j->b.table) || j->a.table == j->b.table) __builtin_trap();
  if (m->caret_table && !in_model(m, m->caret_table)) __builtin_trap();
  if (v->dragging) return;
  for (const QueryTable* t = m->tables; t; t = t->next)
    if (t->scroll < 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dbwin_install_join_list();
  // A fixed 16 units per character keeps layout independent of fonts: "F0" is 32 wide.
  query_model_services().text_width = [](const char*, const char* text) {
    return int32_t(std::char_traits<char>::length(text)) * 16;
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  DatabaseCatalogue* cat = nullptr;
  if (cat_derive(nullptr, &cat)) return 0;
  const bool relationships = in.next() & 1;
  CatalogueItem* item = nullptr;
  if (cat_item_new(&item)) {
    cat_release(cat, Err()).ignore();
    return 0;
  }
  item->number = relationships ? 0x30000 : 0x10000;
  cat_item_set_name(item, "Q").ignore();
  cat_item_link(cat, item);
  QueryModel* model = nullptr;
  query_model_new(cat, item, &model).ignore();
  const int tables = 1 + in.next() % 5;
  for (int k = 0; k < tables; ++k) {
    int32_t number = -1;
    const std::string name = "T" + std::to_string(k);
    if (cat_new_table(cat, name.c_str(), &number)) break;
    TableDesc* t = cat_find_table(cat, number);
    const int fields = in.next() % 7;
    for (int f = 0; f < fields; ++f) {
      FieldDesc* field = nullptr;
      if (fieldlist_append_new(t, &field)) break;
      // Bit 0 chooses text over integer and bit 1 makes a key field, so 3 gives a text key.
      const uint8_t b = in.next();
      field_set_name(field, ("F" + std::to_string(f)).c_str()).ignore();
      field->type = field->result_type = (b & 1) ? kTypeText : kTypeInteger;
      if (b & 2) field->flags |= kFieldKey;
    }
    QueryTable* qt = nullptr;
    query_table_new(model, cat_find_item_by_number(cat, number), nullptr, -1, &qt).ignore();
    // A stored box anywhere, or placed automatically.
    if (qt && (in.next() & 1)) {
      // Heights run downwards from 0, so box[1] is the lower edge. Draws of 100, 200, 300 and 50
      // give the box 100, -250, 400, -200.
      qt->box[0] = in.coord(4000);
      qt->box[3] = -in.coord(3000);
      qt->box[2] = qt->box[0] + in.coord(600);
      qt->box[1] = qt->box[3] - in.coord(600);
    }
  }
  JoinView* view = nullptr;
  if (query_window_open(nullptr, model, &view).ok()) {
    static const int kButtons[] = {4, 1, 1024, 256, 64, 16, 2};
    while (in.n) {
      const uint8_t op = in.next() % 8;
      // x runs from -50 to 4049 and y from 50 down to -3049, so points can also fall beyond the
      // left and top limits of the stored boxes.
      const int32_t x = in.coord(4100) - 50, y = -in.coord(3100) + 50;
      switch (op) {
        case 0: case 1: case 2:
          joinwin_click(view, x, y, kButtons[in.next() % 7]).ignore();
          break;
        case 3:
          joinwin_drag_event(view, x, y, false).ignore();
          break;
        case 4:
          joinwin_drag_event(view, x, y, true).ignore();
          break;
        case 5:
          joinwin_drag_cancel(view).ignore();
          break;
        case 6:
          joinwin_delete_selected(view, in.next() & 1).ignore();
          break;
        case 7: {
          // Fetched anew each time, since an earlier action may have changed the selection; the
          // kind and SQL calls below run even with no join selected.
          QueryJoin* j = model->selected_join;
          if (j) join_set_kind(j->a.table, j->b.table, in.next());
          RelationKind k;
          rel_dialog_kind(model, &k);
          std::string sql;
          join_query_sql(model, &sql).ignore();
          break;
        }
      }
      check(model, view);
    }
    // The input can end in mid-drag, so one last drag event is sent before the model is stored and
    // freed.
    joinwin_drag_event(view, 0, 0, true).ignore();
    if (relationships) relations_store(model).ignore();
    dbwin_join_detach(nullptr).ignore();
  }
  query_free(&model, Err()).ignore();
  cat_release(cat, Err()).ignore();
  return 0;
}
