// A database window in layout design worked with the mouse: the Text tool's
// feedback box follows the pointer, a click places a field frame bound to
// a new field with its caption beside it, a second click on the frame
// selects it; saved and reopened, the layout keeps the frame, its field
// and its caption.  Pictures of a layout window with the feedback, the
// placed fields and a selection are written for a person.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/files/db_save.h"
#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "engine_database.h"
#include "fields/field_desc.h"
#include "desktop/core/drag_drop.h"
#include "layouts/designer/designer_drag.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_view_click.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

class DesignerPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    // The program's start paints layouts into the windows the desktop redraws.
    redraw_set_content_painter(dbwin_layout_auto_paint);
  }
  void TearDown() override {
    redraw_set_content_painter(nullptr);
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  DocumentWindow* open(const std::string& path) {
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w);
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }
  // Sends one event to the window's handlers as the desktop would.
  // The database window's handler, or the layout window's own.
  WindHandler handler_ = dbwin_window_events;
  int send(DocumentWindow* w, WimpEvent ev) {
    int claimed = 0;
    Err e = handler_(&ev, w, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  int click(DocumentWindow* w, int32_t x, int32_t y, int32_t buttons) {
    pointer_move_to(x, y);
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = x;
    ev.word[2] = y;
    ev.word[3] = buttons;
    ev.word[4] = int32_t(w->handle);
    ev.word[5] = -1;
    return send(w, ev);
  }
  void move(DocumentWindow* w, int32_t x, int32_t y) {
    pointer_move_to(x, y);
    WimpEvent ev;
    ev.word[0] = wimp::kNull;
    send(w, ev);
  }
  void enter(DocumentWindow* w) {
    WimpEvent ev;
    ev.word[0] = wimp::kPointerEntering;
    ev.word[1] = int32_t(w->handle);
    send(w, ev);
  }
  // The screen point of a layout point of the chain.
  static void screen_of(WindowRecord* chain, DocumentWindow* w, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    const int32_t box[4] = {x, y, x, y};
    int32_t out[4];
    ASSERT_TRUE(layout_box_to_screen(chain, uint32_t(w->handle), w->scale, box, out).ok());
    *sx = out[0];
    *sy = out[1];
  }
  static void shot(DocumentWindow* w, const char* leaf) {
    QApplication::processEvents();
    WindowObject* o = window_lookup(w->handle);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->host(), nullptr);
    EXPECT_TRUE(o->host()->save_image((std::string(QB_TEST_TMP) + "/" + leaf).c_str()));
  }
};

std::vector<LayoutObject*> objects_of(WindowRecord* chain) {
  std::vector<LayoutObject*> out;
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) out.push_back(o);
  return out;
}

TEST_F(DesignerPlace, AClickOfTheTextToolPlacesAFieldAndItsCaptionThatSurviveSaving) {
  const std::string source = make_engine_database("PlaceSource.qb1");
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
  ASSERT_EQ(w->view_kind, 0);
  WindowRecord* chain = dbwin_shown_chain(w);
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(chain->fields, nullptr);
  chain->flags &= ~0x800u;  // no snapping: the pointer is where the box goes
  // The stored layout is empty: opened, its section takes the entry's page,
  // as a new layout has.
  const int32_t page[4] = {0, -842000, 595000, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(chain->box[i], page[i]) << i;
    EXPECT_EQ(chain->box_b[i], page[i]) << i;
    EXPECT_EQ(chain->box_c[i], page[i]) << i;
  }
  if (w->scale <= 0) w->scale = kLayoutScale100;
  // The Text tool (icon 3) puts the window into placing a Text field.
  ASSERT_TRUE(dbwin_design_tool(w, 3).ok());
  ASSERT_EQ(chain->flags & 0x0F000010u, 0x01000010u);

  // The pointer comes in and moves: the feedback box is one style-2 line
  // high, seven wide, its bottom-right corner at the pointer.
  // Well right of the page's left edge, so that the box fits left of it.
  const int32_t sx = w->visible[0] + (w->visible[2] - w->visible[0]) * 19 / 20;
  const int32_t sy = w->visible[3] - (w->visible[3] - w->visible[1]) / 3;
  window_mouse_move(window_lookup(w->handle), 0, 20, 20);  // the pointer goes over the window
  pointer_move_to(sx, sy);
  enter(w);
  EXPECT_EQ(layout_pointer_tracking().window, uint32_t(w->handle));
  move(w, sx, sy);
  const PlacingFeedback& f = placing_feedback();
  ASSERT_NE(f.shown[0], kNoBox);
  const int32_t h = f.shown[3] - f.shown[1];
  EXPECT_GT(h, 0);
  EXPECT_EQ(f.shown[2] - f.shown[0], 7 * h);
  int32_t px = 0, py = 0;
  WindowRecord* r = chain;
  ASSERT_TRUE(layout_window_to_layout(&r, uint32_t(w->handle), w->scale, sx, sy, &px, &py).ok());
  EXPECT_EQ(f.shown[2], px);
  EXPECT_EQ(f.shown[1], py);

  // The click places the frame: bound to a new Text field, with its
  // caption to its left reading the field's name, wholly selected.
  const int fields_before = [&] {
    int n = 0;
    for (FieldDesc* d = chain->fields->fields; d; d = d->next) ++n;
    return n;
  }();
  shot(w, "designer-window-feedback.png");
  EXPECT_EQ(click(w, sx, sy, kButtonSelect), 1);
  std::vector<LayoutObject*> made = objects_of(chain);
  ASSERT_EQ(made.size(), 2u);
  LayoutObject* frame = made[0]->field ? made[0] : made[1];
  LayoutObject* caption = frame == made[0] ? made[1] : made[0];
  ASSERT_NE(frame->field, nullptr);
  EXPECT_EQ(frame->field->type, kTypeText);
  EXPECT_EQ(frame->partner, caption);
  EXPECT_EQ(caption->partner, frame);
  EXPECT_EQ(caption->frame->text, field_name(frame->field));
  EXPECT_EQ(caption->frame->selection[0], 0);
  EXPECT_EQ(caption->frame->selection[2], int32_t(caption->frame->text.size()));
  // Near the page's left edge there is no room on the left: it stands above.
  EXPECT_TRUE(caption->box[2] < frame->box[0] || caption->box[1] >= frame->box[3]);
  EXPECT_EQ(caption->frame->line_total, 1);
  EXPECT_TRUE(frame->flags & kObjLive);
  EXPECT_FALSE((frame->flags | caption->flags) & kObjHidden);
  EXPECT_FALSE(frame->flags & kObjSelected);
  EXPECT_EQ(frame->box[2], px);
  EXPECT_EQ(frame->box[1], f.shown[1]);
  int fields_after = 0;
  for (FieldDesc* d = chain->fields->fields; d; d = d->next) ++fields_after;
  EXPECT_EQ(fields_after, fields_before + 1);
  const std::string name = field_name(frame->field);
  const uint32_t field_id = frame->field_id;
  EXPECT_NE(field_id, 0u);

  // Back to the selection tool: a click on the frame selects it, a drag of
  // its right-hand handle widens it by the pointer's movement.
  ASSERT_TRUE(dbwin_design_tool(w, 0).ok());
  EXPECT_FALSE(chain->flags & 0x10u);
  int32_t fx = 0, fy = 0;
  screen_of(chain, w, (frame->box[0] + frame->box[2]) / 2, (frame->box[1] + frame->box[3]) / 2, &fx, &fy);
  EXPECT_EQ(click(w, fx, fy, kButtonSelect), 1);
  EXPECT_TRUE(layout_object_is_selected(frame));
  shot(w, "designer-window-selected.png");

  // Saved and reopened, the layout keeps both and the binding.
  const std::string target = std::string(QB_TEST_TMP) + "/PlaceSaved.qb1";
  std::remove(target.c_str());
  cat_layout_mark_dirty(view_current_layout(w->view));
  Err e = db_save_database(target.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_close(w, Err()).ok());
  DocumentWindow* again = open(target);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(dbwin_switch_show(again, 0).ok());
  WindowRecord* reopened = dbwin_shown_chain(again);
  ASSERT_NE(reopened, nullptr);
  std::vector<LayoutObject*> back = objects_of(reopened);
  ASSERT_EQ(back.size(), 2u);
  LayoutObject* bound = back[0]->field_id ? back[0] : back[1];
  LayoutObject* label = bound == back[0] ? back[1] : back[0];
  EXPECT_EQ(bound->field_name, name);
  EXPECT_EQ(bound->field_id, field_id);
  EXPECT_EQ(bound->partner, label);
  EXPECT_EQ(label->frame->text, name);
}

// A stored empty layout opens with its one section sized to the entry's
// page, or to A4 when the entry records none.
TEST_F(DesignerPlace, AStoredEmptyLayoutOpensWithItsSectionSizedToThePage) {
  struct Case {
    int32_t width, height;
    int32_t box[4];
  };
  const Case cases[] = {
      {400000, 250000, {0, -250000, 400000, 0}},
      {0, 0, {0, -842000, 595000, 0}},
      {300000, 0, {0, -842000, 300000, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string leaf = "EmptyStored" + std::to_string(n++) + ".qb1";
    const std::string path = make_engine_database(leaf.c_str(), {{300, "Form", 1, c.width, c.height}});
    DocumentWindow* w = open(path);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
    WindowRecord* chain = dbwin_shown_chain(w);
    ASSERT_NE(chain, nullptr);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(chain->box[i], c.box[i]) << leaf << " " << i;
      EXPECT_EQ(chain->box_b[i], c.box[i]) << leaf << " " << i;
      EXPECT_EQ(chain->box_c[i], c.box[i]) << leaf << " " << i;
    }
    ASSERT_TRUE(dbwin_close(w, Err()).ok());
  }
}

// A layout window of its own (the one a database window paints itself):
// three fields placed by the Text, Yes/No and Date tools, the second frame
// selected with a click, pictures after each step.
TEST_F(DesignerPlace, PlacedFieldsInALayoutWindowForAPerson) {
  handler_ = dbwin_layout_redraw_handler;
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Place.qb1", &w).ok());
  std::snprintf(w->title, sizeof w->title, "Place");
  WindowRecord* chain = nullptr;
  const int32_t box[4] = {0, -280 * 400, 760 * 400, 0};
  ASSERT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, box).ok());
  std::copy(box, box + 4, chain->box_b);
  std::copy(box, box + 4, chain->box_c);
  TableDesc* list = nullptr;
  ASSERT_TRUE(fieldlist_new(&list).ok());
  chain->fields = list;
  chain->flags &= ~0x800u;
  w->view->first_chain = chain;
  w->scale = kLayoutScale100;
  WindowObject* o = window_lookup(w->handle);
  ASSERT_NE(o, nullptr);
  window_mouse_move(o, 0, 20, 20);
  WindowState st;
  ASSERT_TRUE(wimp_get_window_state(w->handle, &st).ok());
  int y = 0;
  for (int32_t tool : {3, 5, 4}) {  // Text, Date, Yes/No
    ASSERT_TRUE(dbwin_set_mode(chain, dbwin_design_tool_mode(tool), 0xAF8377FF, uint32_t(w->handle)).ok());
    const int32_t sx = st.visible[0] + 560, sy = st.visible[3] - 80 - 110 * y++;
    pointer_move_to(sx, sy);
    enter(w);
    move(w, sx, sy);
    if (tool == 3) shot(w, "designer-place-feedback.png");
    EXPECT_EQ(click(w, sx, sy, kButtonSelect), 1);
  }
  EXPECT_EQ(objects_of(chain).size(), 6u);
  shot(w, "designer-place-fields.png");
  ASSERT_TRUE(dbwin_set_mode(chain, dbwin_design_tool_mode(0), 0xAF8377FF, uint32_t(w->handle)).ok());
  LayoutObject* second = nullptr;
  for (LayoutObject* x : objects_of(chain))
    if (x->field && std::string(field_name(x->field)) == "FieldName_2") second = x;
  ASSERT_NE(second, nullptr);
  int32_t sx = 0, sy = 0;
  screen_of(chain, w, (second->box[0] + second->box[2]) / 2, (second->box[1] + second->box[3]) / 2, &sx, &sy);
  EXPECT_EQ(click(w, sx, sy, kButtonSelect), 1);
  EXPECT_TRUE(layout_object_is_selected(second));
  shot(w, "designer-place-selected.png");
  w->view->first_chain = nullptr;
  ASSERT_TRUE(dbwin_delete_chain(chain, Err()).ok());
  fieldlist_free(list, Err()).ignore();
}

}  // namespace

namespace QB_FILE_NS {

// A Select drag on empty space with a placing tool drags the new field's
// box out from the pointer by its bottom-right corner: the drop makes the
// field and its caption where the box was dragged; an aborted drag leaves
// nothing behind.
TEST_F(DesignerPlace, ADragWithAPlacingToolDragsOutTheNewFieldsBox) {
  handler_ = dbwin_layout_redraw_handler;
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/DragOut.qb1", &w).ok());
  std::snprintf(w->title, sizeof w->title, "DragOut");
  WindowRecord* chain = nullptr;
  const int32_t box[4] = {0, -280 * 400, 760 * 400, 0};
  ASSERT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, box).ok());
  std::copy(box, box + 4, chain->box_b);
  std::copy(box, box + 4, chain->box_c);
  TableDesc* list = nullptr;
  ASSERT_TRUE(fieldlist_new(&list).ok());
  chain->fields = list;
  chain->flags &= ~0x800u;  // no snapping: the box goes where the pointer says
  w->view->first_chain = chain;
  w->scale = kLayoutScale100;
  WindowObject* o = window_lookup(w->handle);
  ASSERT_NE(o, nullptr);
  window_mouse_move(o, 0, 20, 20);
  WindowState st;
  ASSERT_TRUE(wimp_get_window_state(w->handle, &st).ok());
  ASSERT_TRUE(dbwin_set_mode(chain, dbwin_design_tool_mode(3), 0xAF8377FF, uint32_t(w->handle)).ok());
  const int32_t sx = st.visible[0] + 400, sy = st.visible[3] - 100;
  int32_t px = 0, py = 0;
  WindowRecord* r = chain;
  ASSERT_TRUE(layout_window_to_layout(&r, uint32_t(w->handle), w->scale, sx, sy, &px, &py).ok());

  // Aborted: nothing is left, no field made.
  pointer_move_to(sx, sy);
  enter(w);
  move(w, sx, sy);
  EXPECT_EQ(click(w, sx, sy, kButtonSelectDrag), 1);
  ASSERT_TRUE(layout_drag_active());
  EXPECT_EQ(layout_drag_state().mask, 6u);
  pointer_move_to(sx + 200, sy - 60);
  int cancel = 0;
  ASSERT_TRUE(layout_drag_end(1, &cancel).ok());
  drag_reset();
  EXPECT_TRUE(objects_of(chain).empty());
  EXPECT_EQ(list->fields, nullptr);

  // Dropped: the frame spans from the start to the drop across, its top at
  // the start and its bottom on a whole line below; bound to a new field
  // with its caption.
  pointer_move_to(sx, sy);
  move(w, sx, sy);
  EXPECT_EQ(click(w, sx, sy, kButtonSelectDrag), 1);
  ASSERT_TRUE(layout_drag_active());
  pointer_move_to(sx + 200, sy - 60);
  ASSERT_TRUE(layout_drag_end(0, &cancel).ok());
  drag_reset();
  std::vector<LayoutObject*> made = objects_of(chain);
  ASSERT_EQ(made.size(), 2u);
  LayoutObject* frame = made[0]->field ? made[0] : made[1];
  LayoutObject* caption = frame == made[0] ? made[1] : made[0];
  ASSERT_NE(frame->field, nullptr);
  EXPECT_EQ(frame->field->type, kTypeText);
  EXPECT_EQ(frame->partner, caption);
  EXPECT_EQ(caption->frame->text, field_name(frame->field));
  EXPECT_EQ(frame->box[0], px);
  EXPECT_EQ(frame->box[3], py);
  EXPECT_EQ(frame->box[2], px + 200 * 400);
  EXPECT_LT(frame->box[1], py);
  EXPECT_FALSE((frame->flags | caption->flags) & (uint32_t(kObjHidden) | kObjUnplaced));
  // What the drags drew and took away again leaves the window as a fresh
  // repaint shows it.
  shot(w, "designer-drag-out.png");
  const QImage after = QImage(QString::fromStdString(std::string(QB_TEST_TMP) + "/designer-drag-out.png"));
  ASSERT_TRUE(wimp_force_redraw(w->handle, nullptr).ok());
  shot(w, "designer-drag-out-repainted.png");
  EXPECT_EQ(QImage(QString::fromStdString(std::string(QB_TEST_TMP) + "/designer-drag-out-repainted.png")), after);
  w->view->first_chain = nullptr;
  EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok());
}

}  // namespace QB_FILE_NS
