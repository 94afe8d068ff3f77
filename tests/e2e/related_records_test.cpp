// Related records in a person's hands: two tables related in the
// Relationships window (a key marked with a double click, the relation
// enforced in its dialogue), the relation kept in the file and after
// reopening, picked in a portal's settings, and each customer's orders
// shown in the portal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/queries/query_model.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_dialogues.h"
#include "dbwindows/queries/join_geometry.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "e2e/query_steps.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portals/portal_rows.h"

namespace QB_FILE_NS {

// Customers (Name, Town) and Orders (Customer, Qty): Ann has two orders,
// Bob one, Carol none.
std::string shop(e2e::Session& s) {
  s.write_file("Customers.csv", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string file = s.path("Shop.qb1");
  EXPECT_EQ(e2e::qbtool("import '" + s.path("Customers.csv") + "' '" + file + "'").status, 0);
  EXPECT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Orders (Customer Text, Qty Integer)'").status, 0);
  for (const char* row : {"3 From Customers Where Name = 'Ann'", "5 From Customers Where Name = 'Bob'",
                          "7 From Customers Where Name = 'Ann'"})
    EXPECT_EQ(e2e::qbtool("sql '" + file + "' \"Insert Into Orders (Customer, Qty) Select Name, " + row + "\"").status, 0);
  return file;
}

JoinView* join_view() { return e2e::active_join_view(); }

const QueryTable* shown_table(const std::string& title) {
  JoinView* v = join_view();
  for (const QueryTable* t = v && v->model ? v->model->tables : nullptr; t; t = t->next)
    if (title == query_table_title(t)) return t;
  return nullptr;
}

// The key fields of a table the relationships window shows, by name.
std::string shown_keys(e2e::Driver& d, const std::string& table) {
  return d.on_main([&] {
    const QueryTable* t = shown_table(table);
    if (!t) return std::string("<not shown>");
    std::string keys;
    const TableDesc* list = query_table_fields(t);
    for (const FieldDesc* f = list ? list->fields : nullptr; f; f = f->next)
      if (query_table_key_field(t, f)) keys += (keys.empty() ? "" : ",") + std::string(field_name(f) ? field_name(f) : "");
    return keys;
  });
}

uint32_t first_join_flags(e2e::Driver& d) {
  return d.on_main([] {
    JoinView* v = join_view();
    const QueryJoin* j = v && v->model ? v->model->joins : nullptr;
    return j ? j->flags : 0xFFFFFFFFu;
  });
}

using e2e::exit_saving;
using e2e::first_join_middle;

WindowHandle join_handle(e2e::Driver& d) { return e2e::join_view_handle(d); }

void open_relationships(e2e::Driver& d) {
  if (d.on_main([] { return e2e::active_view_kind(); }) != 0) d.key(Qt::Key_F5);
  d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
  d.menu("Query > Relationships...");
  d.wait_until("the relationships view", [] { return e2e::active_view_kind() == 9; });
  d.settle();
}

std::string catalogue_of(const std::string& file) { return e2e::qbtool("catalogue '" + file + "'").out; }

// What a person does to relate Orders to Customers: the Relationships
// window from layout design, both tables added, Name made the key of
// Customers with a double click, Orders.Customer dragged onto it, the
// line's dialogue (a click selects it, another opens it) with Enforce
// ticked and OK, then Apply.
struct Related {
  std::string keys_before, keys_marked, dialogue;
  uint32_t flags = 0;
};
Related relate_orders_to_customers(e2e::Driver& d, const std::vector<std::string>& also_ticked = {}) {
  Related r;
  open_relationships(d);
  e2e::add_join_table(d, "Customers");
  e2e::add_join_table(d, "Orders");
  r.keys_before = shown_keys(d, "Customers");
  const e2e::WorkPoint name = e2e::join_field_row(d, "Customers", "Name");
  d.double_click_window(join_handle(d), name.x, name.y);
  d.settle();
  r.keys_marked = shown_keys(d, "Customers");
  const e2e::WorkPoint from = e2e::join_field_row(d, "Orders", "Customer");
  const e2e::WorkPoint to = e2e::join_field_row(d, "Customers", "Name");
  d.drag_window(join_handle(d), from.x, from.y, to.x, to.y);
  d.settle();
  const e2e::WorkPoint line = first_join_middle(d);
  d.click_window(join_handle(d), line.x, line.y);
  d.settle();
  d.click_window(join_handle(d), line.x, line.y);
  d.wait_dialogue("Relationship");
  d.settle();
  r.dialogue = d.on_main([] {
    return std::string(wimp_get_icon_text(reldlg_window(), 12)) + "|" + wimp_get_icon_text(reldlg_window(), 8) +
           "|" + wimp_get_icon_text(reldlg_window(), 10);
  });
  d.press_control("1112");  // Enforce
  d.settle();
  for (const std::string& control : also_ticked) {
    d.press_control(control);
    d.settle();
  }
  d.press_control("1101");  // OK
  d.settle();
  r.flags = first_join_flags(d);
  d.snapshot("related_enforced.png");
  d.click_control("1103");  // Apply
  d.wait_until("the records", [] { return e2e::active_view_kind() != 9; });
  d.settle();
  return r;
}

TEST(RelatedRecords, AKeyMarkedAndARelationEnforcedAreKeptAfterReopening) {
  e2e::Session s("related_enforced");
  const std::string file = shop(s);
  Related r;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    r = relate_orders_to_customers(d);
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.keys_before, "ID");
  EXPECT_EQ(r.keys_marked, "Name");
  EXPECT_EQ(r.dialogue, "Enforce one to many|Customers|Orders");
  EXPECT_TRUE(r.flags & 4) << r.flags;
  const std::string catalogue = catalogue_of(file);
  EXPECT_NE(catalogue.find("Join_Con0"), std::string::npos) << catalogue;
  // Opened again: Name is still the key, the relation still enforced.
  std::string keys_again;
  uint32_t flags_again = 0;
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    open_relationships(d);
    keys_again = shown_keys(d, "Customers");
    flags_again = first_join_flags(d);
    d.click_control("1102");  // Cancel
    d.wait_until("the window left", [] { return e2e::active_view_kind() != 9; });
    // The way out saves the design, its ID no longer a key, without a fault.
    exit_saving(d);
  });
  EXPECT_EQ(again, 0);
  EXPECT_EQ(keys_again, "Name");
  EXPECT_TRUE(flags_again & 4) << flags_again;
  // The records are where they were.
  EXPECT_NE(e2e::records_of(file, "Orders").find("Ann\t7"), std::string::npos) << e2e::records_of(file, "Orders");
}

// The cascades ticked in the relation's dialogue hold in the file: a
// customer renamed renames their orders and one deleted takes theirs with
// them; without them both are refused and nothing changes.
TEST(RelatedRecords, TheCascadesTickedHoldForChangesMadeAfterwards) {
  struct Case {
    bool cascades;
    int status;            // of the rename and of the delete
    const char* orders;    // Orders' Customer and Qty after both
  };
  const Case cases[] = {
      {true, 0, "Anna 3|Anna 7|"},
      {false, 1, "Ann 3|Bob 5|Ann 7|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cascades ? "with the cascades" : "without them");
    e2e::Session s(c.cascades ? "related_cascades" : "related_no_cascades");
    const std::string file = shop(s);
    const std::vector<std::string> ticked = c.cascades ? std::vector<std::string>{"1105", "1106"}
                                                       : std::vector<std::string>{};
    Related r;
    const int status = s.run({file}, [&](e2e::Driver& d) {
      d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
      d.settle();
      r = relate_orders_to_customers(d, ticked);
      exit_saving(d);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ((r.flags & (8u | 16u)) != 0, c.cascades) << r.flags;
    const e2e::ToolOutput renamed = e2e::qbtool("sql '" + file + "' \"Update Customers Set Name = 'Anna' Where Name = 'Ann'\"");
    EXPECT_EQ(renamed.status, c.status) << renamed.out;
    const e2e::ToolOutput deleted = e2e::qbtool("sql '" + file + "' \"Delete From Customers Where Name = 'Bob'\"");
    EXPECT_EQ(deleted.status, c.status) << deleted.out;
    if (!c.cascades) {
      EXPECT_NE(renamed.out.find("related record exists in table 'Orders'"), std::string::npos) << renamed.out;
    }
    const e2e::ToolOutput orders = e2e::qbtool("sql '" + file + "' 'Select Customer, Qty From Orders'");
    std::string rows;
    size_t at = orders.out.find('\n');
    while (at != std::string::npos && at + 1 < orders.out.size()) {
      const size_t end = orders.out.find('\n', at + 1);
      std::string row = orders.out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      std::replace(row.begin(), row.end(), '\t', ' ');
      rows += row + "|";
      at = end;
    }
    EXPECT_EQ(rows, c.orders) << orders.out;
  }
}

// The first portal of the layout the active window shows, or null.
LayoutObject* shown_portal() {
  DocumentWindow* w = e2e::active_window();
  WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (object_subview(o)) return o;
  return nullptr;
}

bool shown_portal_now(e2e::Driver& d) {
  return d.on_main([] { return shown_portal() != nullptr; });
}

// The number of related records the portal shows for the current record.
std::string portal_count(e2e::Driver& d) {
  return d.on_main([] {
    LayoutObject* p = shown_portal();
    if (!p) return std::string("<no portal>");
    int32_t n = -1;
    if (portal_record_count(object_subview(p), &n)) return std::string("<error>");
    return std::to_string(n);
  });
}

// The fields the portal's row shows, by name.
std::string portal_row_fields(e2e::Driver& d) {
  return d.on_main([] {
    LayoutObject* p = shown_portal();
    SubView* sv = p ? object_subview(p) : nullptr;
    if (!sv || !sv->child) return std::string("<no row>");
    std::string names;
    for (LayoutObject* o = sv->child->objects; o; o = o->next)
      names += (names.empty() ? "" : ",") + std::string(o->field && field_name(o->field) ? field_name(o->field) : "?");
    return names;
  });
}

// Each customer's name and the count of orders the portal shows, stepping
// through the customers with ">".
std::string counts_by_customer(e2e::Driver& d) {
  std::string seen = d.shown("Name") + ":" + portal_count(d);
  for (int i = 1; i < 3; ++i) {
    d.click_control("1104");
    d.settle();
    seen += " " + d.shown("Name") + ":" + portal_count(d);
  }
  d.click_control("1101");  // |< back to the first
  d.settle();
  return seen;
}

// The middle of the frame of a field in the portal's first row, in the
// window's work area.
e2e::WorkPoint first_row_frame(e2e::Driver& d, const std::string& field) {
  return d.on_main([&] {
    e2e::WorkPoint p;
    LayoutObject* portal = shown_portal();
    SubView* sv = portal ? object_subview(portal) : nullptr;
    for (LayoutObject* o = sv && sv->child ? sv->child->objects : nullptr; o; o = o->next) {
      if (!o->field || field != field_name(o->field)) continue;
      const int32_t box[4] = {portal->box[0] + o->box[0], portal->box[3] + o->box[1], portal->box[0] + o->box[2],
                              portal->box[3] + o->box[3]};
      DocumentWindow* w = e2e::active_window();
      int32_t work[4];
      layout_box_to_window(portal->owner, box, w->scale > 0 ? w->scale : kLayoutScale100, work);
      p.x = (work[0] + work[2]) / 2;
      p.y = (work[1] + work[3]) / 2;
    }
    return p;
  });
}

TEST(RelatedRecords, APortalOnTheRelationShowsEachCustomersOrders) {
  e2e::Session s("related_portal");
  const std::string file = shop(s);
  std::string relations_offered, row_fields, counts;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    relate_orders_to_customers(d);
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    int32_t town[4] = {};
    ASSERT_TRUE(d.on_main([&] { return e2e::frame_box("Town", town); }));
    // The Portal tool, then a click on the page below the frames: the
    // portal's settings open.
    d.click_icon(h, 18);
    d.settle();
    // Left of the frames' labels, near the top of the page.
    d.click_window(h, 40, town[3]);
    d.wait_dialogue("Portal");
    d.settle();
    d.press_control("1105");
    d.settle();
    EXPECT_EQ(d.choose_popup_item("Join_Con0", &relations_offered), "") << relations_offered;
    d.settle();
    d.press_control("1101");  // OK
    d.settle();
    d.snapshot("related_portal_design.png");
    d.click_window(h, town[0], town[1] - 40);  // the page below the frames
    d.settle();
    d.key(Qt::Key_F5);
    d.settle();
    // Leaving design asks about the layout: it is saved.
    if (d.dialogue_open()) d.press("Save");
    d.wait_until("the records", [] { return e2e::active_view_kind() != 0; });
    d.settle();
    d.snapshot("related_portal_records.png");
    row_fields = portal_row_fields(d);
    counts = counts_by_customer(d);
    // Ann's first order's Qty, typed over in the portal's row.
    const e2e::WorkPoint qty = first_row_frame(d, "Qty");
    ASSERT_NE(qty.x, 0);
    const WindowHandle shown = d.on_main([] { return e2e::active_handle(); });
    d.click_window(shown, qty.x, qty.y);
    d.settle();
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("9");
    d.key(Qt::Key_Return);
    d.settle();
    d.snapshot("related_portal_edited.png");
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(relations_offered, "Join_Con0");
  EXPECT_EQ(row_fields, "Customer,Qty");
  EXPECT_EQ(counts, "Ann:2 Bob:1 Carol:0");
  const std::string orders = e2e::records_of(file, "Orders");
  EXPECT_NE(orders.find("Ann\t9"), std::string::npos) << orders;
  EXPECT_EQ(orders.find("Ann\t3"), std::string::npos) << orders;
  EXPECT_NE(orders.find("Ann\t7"), std::string::npos) << orders;
  // Opened again, the portal still shows each customer's orders.
  std::string again_counts;
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    again_counts = counts_by_customer(d);
    d.menu("File > Exit");
  });
  EXPECT_EQ(again, 0);
  EXPECT_EQ(again_counts, "Ann:2 Bob:1 Carol:0");
}

// A portal just placed can be deleted by each of the ways a person would:
// its settings cancelled with the button or with Escape, or left open
// while the portal is clicked; then the Delete key, Edit > Delete or
// Ctrl+X.  The settings of a portal deleted close with it.
TEST(RelatedRecords, APortalJustPlacedIsDeletedEachWay) {
  e2e::Session s("portal_deleted");
  const std::string file = shop(s);
  std::vector<std::string> left;
  std::string no_relation;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    int32_t town[4] = {};
    ASSERT_TRUE(d.on_main([&] { return e2e::frame_box("Town", town); }));
    struct Way {
      const char* name;
      std::function<void()> leave_settings, remove;
    };
    const auto click_portal = [&] {
      const e2e::WorkPoint p = d.on_main([&] {
        e2e::WorkPoint m;
        LayoutObject* o = shown_portal();
        if (!o) return m;
        DocumentWindow* w = e2e::active_window();
        int32_t work[4];
        layout_box_to_window(o->owner, o->box, w->scale > 0 ? w->scale : kLayoutScale100, work);
        m.x = (work[0] + work[2]) / 2;
        m.y = (work[1] + work[3]) / 2;
        return m;
      });
      d.click_window(h, p.x, p.y);
    };
    const std::vector<Way> ways = {
        {"Cancel, Delete", [&] { d.press_control("1102"); }, [&] { d.key(Qt::Key_Delete); }},
        {"Cancel, Edit > Delete", [&] { d.press_control("1102"); }, [&] { d.menu("Edit > Delete"); }},
        {"Cancel, Ctrl+X", [&] { d.press_control("1102"); }, [&] { d.key(Qt::Key_X, Qt::ControlModifier); }},
        {"Escape, Delete", [&] { d.key(Qt::Key_Escape); }, [&] { d.key(Qt::Key_Delete); }},
        {"open, click, Delete", click_portal, [&] { d.key(Qt::Key_Delete); }},
        {"open, Edit > Delete", [] {}, [&] { d.menu("Edit > Delete"); }},
    };
    for (const Way& way : ways) {
      d.click_icon(h, 18);
      d.settle();
      d.click_window(h, 40, town[3]);
      d.wait_dialogue("Portal");
      d.settle();
      // No relation yet: the Relation button says where one is made.
      if (left.empty()) {
        d.press_control("1105");
        d.settle();
        no_relation = d.status_text();
      }
      way.leave_settings();
      d.settle();
      way.remove();
      d.settle();
      const bool portal = shown_portal_now(d);
      const bool settings = d.on_main([] { return portaldlg_window() != 0; });
      left.push_back(std::string(way.name) + (portal ? ": a portal" : ": none") + (settings ? ", settings open" : ""));
      if (portal || settings) {
        d.snapshot("portal_not_deleted.png");
        break;
      }
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(left, (std::vector<std::string>{"Cancel, Delete: none", "Cancel, Edit > Delete: none",
                                            "Cancel, Ctrl+X: none", "Escape, Delete: none",
                                            "open, click, Delete: none", "open, Edit > Delete: none"}));
  EXPECT_NE(no_relation.find("Query > Relationships..."), std::string::npos) << no_relation;
}
}  // namespace QB_FILE_NS
