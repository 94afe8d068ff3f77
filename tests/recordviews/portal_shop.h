// A test database for portals: the shop (sql/plan_fixture.h) with the
// relation "Orders of customers" (Orders.Customer = Customers.Id) and a
// customer form: Id and Name, then a portal on the relation whose rows
// show an order's Id, Quantity and Amount.  The portal's frame is
// {120000, -200000, 420000, -120000}: four rows of 20000, the alternate
// colour pale grey, the sub-view flags as given.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "render/graphics/borders.h"
#include "sql/plan_fixture.h"

namespace portal_shop {

// With `keyed_by_customer` the portal shows "Calls" instead of Orders: the
// same rows in a table keyed by (Customer, Id), so that each customer's
// rows lie together in key order.
inline std::string make_portal_shop(const std::string& path, uint32_t portal_flags, bool keyed_by_customer = false) {
  DatabaseHandle* h = shop::make_shop(path);
  EXPECT_NE(h, nullptr);
  if (!h) return path;
  if (keyed_by_customer) {
    TableDesc* calls = shop::make_table(
        h, "Calls", {{"Customer", kTypeInteger, true}, {"Id", kTypeInteger, true}, {"Quantity", kTypeInteger},
                     {"Amount", kTypeReal}},
        true);
    EXPECT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    for (const auto& r : std::vector<std::vector<const char*>>{{"1", "10", "3", "7.5"}, {"2", "11", "1", "12.25"},
                                                               {"1", "12", "8", "3"}})
      EXPECT_FALSE(shop::add_record(calls, r));
  }
  const char* related = keyed_by_customer ? "Calls" : "Orders";
  CatalogueItem* relation = nullptr;
  EXPECT_FALSE(cat_item_create(&relation, h->catalogue, nullptr, -1, -1, nullptr));
  EXPECT_FALSE(cat_item_set_name(relation, "Orders of customers"));
  relation->number = 0x40000;
  cat_item_link(h->catalogue, relation);
  const std::string sql = std::string("Select * From ") + related + " Inner Join Customers On " + related +
                          ".Customer = Customers.Id";
  Err e = cat_query_set_sql(relation, kModeUser, sql);
  EXPECT_FALSE(e) << shop::outcome(e);
  TableDesc* customers = nullptr;
  TableDesc* orders = nullptr;
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t)) {
    if (std::strcmp(tabledesc_item_name(t), "Customers") == 0) customers = t;
    if (std::strcmp(tabledesc_item_name(t), related) == 0) orders = t;
  }
  auto field = [](TableDesc* t, const char* name) -> FieldDesc* {
    for (FieldDesc* f = field_first(t); f; f = field_next(f))
      if (std::strcmp(field_name(f), name) == 0) return f;
    ADD_FAILURE() << name;
    return nullptr;
  };
  auto add = [](WindowRecord* record, const int32_t box[4], const char* label, FieldDesc* f) {
    LayoutObject* o = nullptr;
    if (f) {
      EXPECT_FALSE(dbwin_add_object(record, 0, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive));
      o->frame->style.border.border = kBorderThin;
      o->field = f;
      o->field_id = f->id;
      o->field_name = field_name(f);
    } else {
      EXPECT_FALSE(dbwin_add_object(record, 0, nullptr, box, 0, &o, 0, kObjHidden));
      EXPECT_FALSE(frame_set_text(o->frame, 0xFFF, label, long(std::strlen(label))));
    }
    return o;
  };
  std::string written;
  {
    WindowRecord* chain = nullptr;
    EXPECT_FALSE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
    const int32_t l1[4] = {30000, -60000, 110000, -40000}, f1[4] = {120000, -60000, 200000, -40000};
    const int32_t l2[4] = {30000, -88000, 110000, -68000}, f2[4] = {120000, -88000, 320000, -68000};
    const int32_t l3[4] = {30000, -116000, 110000, -96000};
    add(chain, l1, "Id", nullptr);
    add(chain, f1, nullptr, field(customers, "Id"));
    add(chain, l2, "Name", nullptr);
    add(chain, f2, nullptr, field(customers, "Name"));
    add(chain, l3, "Orders", nullptr);
    // The portal: four rows of 20000 each, the alternate colour pale grey.
    const int32_t pbox[4] = {120000, -200000, 420000, -120000};
    LayoutObject* portal = nullptr;
    // Placed as the designer places one, still waiting for its sub-view
    // (0x100000): it goes into the input order.
    EXPECT_FALSE(dbwin_add_object(chain, 0, nullptr, pbox, 0, &portal, 0x100000, kObjHidden | 0x100000));
    portal->flags &= ~0x100000u;
    portal->frame->style.kind = kKindPortal;
    portal->frame->style.border.border = kBorderThin;
    SubView* sv = nullptr;
    EXPECT_FALSE(subview_new(&sv, portal->frame));
    portal->frame->subview = sv;
    EXPECT_FALSE(dbwin_chain_new(&sv->child, nullptr, nullptr, nullptr));
    sv->child->parent = sv;
    const int32_t child_box[4] = {0, -20000, 300000, 0};
    layout_record_set_box(sv->child, child_box);
    sv->words[0] = 20000;
    sv->words[1] = int32_t(portal_flags);
    sv->words[2] = int32_t(0xEEEEEE00u);
    sv->words[3] = 0x40000;
    const int32_t c1[4] = {4000, -18000, 80000, -2000}, c2[4] = {90000, -18000, 170000, -2000},
                  c3[4] = {180000, -18000, 290000, -2000};
    add(sv->child, c1, nullptr, field(orders, "Id"));
    add(sv->child, c2, nullptr, field(orders, "Quantity"));
    add(sv->child, c3, nullptr, field(orders, "Amount"));
    EXPECT_FALSE(layout_write_stored(chain, nullptr, kCopyWhole | kCopyObjects, nullptr, &written));
    EXPECT_FALSE(dbwin_delete_chain(chain, Err()));
  }
  LayoutEntry* entry = nullptr;
  EXPECT_FALSE(cat_layout_new(h->catalogue, customers->table_number, 300, "Customers", &entry));
  entry->page[0] = 1;
  entry->page[9] = 595000;
  entry->page[10] = 842000;
  entry->page[16] = 100;
  EXPECT_FALSE(flex_alloc(long(written.size()), &entry->definition));
  std::memcpy(entry->definition.bytes(), written.data(), written.size());
  entry->definition_length = long(written.size());
  entry->stored_table = entry->stored_number = -1;
  EXPECT_FALSE(h->catalogue->handle->store_layout(entry));
  EXPECT_FALSE(catalogue_write_layout_directory(h->catalogue));
  e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  return path;
}

}  // namespace portal_shop
