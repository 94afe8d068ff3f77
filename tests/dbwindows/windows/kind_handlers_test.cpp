// The handlers of the design, query, ruler and strip windows and the rest
// of the record windows' and query toolbox's clicks, on a database made by
// the engine.  The services of the layers above are not installed, so each
// call they would take is read from the window's call log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/queries/query_toolbox.h"
#include "dbwindows/queries/query_windows.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/handlers.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "support/form_database.h"

namespace QB_FILE_NS {

// People: a Name field, no records, an empty form layout.
std::string make_file(const char* leaf) {
  // The file has the same path each time it is made under one leaf name, so every test in the
  // fixture writes "Handlers.qb1" afresh and starts from the same contents.
  FormDatabase d;
  d.path = std::string(QB_TEST_TMP) + "/" + leaf;
  d.fields = {{kTypeText, "Name"}};
  return write_form_database(d);
}

// Bit values of the mouse buttons as a click event carries them in word 3.
constexpr int kSelect = 4, kMenu = 2, kAdjust = 1;

// The layers above, as far as these handlers reach them: each service
// records its call in the window's log ("menu 8", "query_action 0").
void note(DocumentWindow* w, const std::string& call) { w->calls.push_back(call); }
// Returns an empty Err, which counts as success, so a handler that calls several services in a row
// carries on and the log shows their order, as in "apply_sort" followed by "refresh_query".
Err noted(DocumentWindow* w, const std::string& call) {
  note(w, call);
  return Err();
}
// Fills in the services whose calls the tests read back. search_criteria_count and strip_events
// stay unset here; the tests that need them install their own. An argument that matters is
// appended to the name, so query_action with 2 is logged as "query_action 2".
WindowServices recording_services() {
  WindowServices s;
  // The two position arguments are dropped, so the expected text depends on the menu number alone
  // and not on where the click fell.
  s.menu_open_numbered = [](DocumentWindow* w, int32_t menu, int32_t, int32_t) {
    return noted(w, "menu " + std::to_string(menu));
  };
  s.query_action = [](DocumentWindow* w, int32_t a) { return noted(w, "query_action " + std::to_string(a)); };
  s.drop_query = [](DocumentWindow* w) { return noted(w, "drop_query"); };
  s.refresh_query = [](DocumentWindow* w) { return noted(w, "refresh_query"); };
  s.search_step = [](DocumentWindow* w, int32_t step) { return noted(w, "search_step " + std::to_string(step)); };
  s.commit_criteria = [](DocumentWindow* w) { return noted(w, "commit_criteria"); };
  s.run_query = [](DocumentWindow* w) { return noted(w, "run_query"); };
  s.apply_sort = [](DocumentWindow* w) { return noted(w, "apply_sort"); };
  s.run_update = [](DocumentWindow* w) { return noted(w, "run_update"); };
  s.query_manage = [](DocumentWindow* w, int32_t op) { return noted(w, "query_manage " + std::to_string(op)); };
  // This service reports through claimed as well as the log: the handler's caller sees the 1 set
  // here, which is how the drop test can expect a claimed event.
  s.load_file = [](DocumentWindow* w, WimpEvent*, int* claimed) {
    *claimed = 1;
    return noted(w, "load_file");
  };
  s.tablelist_open = [](DocumentWindow* w) { return noted(w, "tablelist_open"); };
  // The Ctrl state becomes a suffix, so a plain click that was wrongly passed on as a Ctrl click
  // would fail the comparison.
  s.join_delete_selected = [](DocumentWindow* w, bool ctrl) {
    return noted(w, ctrl ? "join_delete_selected ctrl" : "join_delete_selected");
  };
  s.query_model_clear = [](DocumentWindow* w) { return noted(w, "query_model_clear"); };
  s.frames_describe_all = [](DocumentWindow* w, int32_t type) {
    return noted(w, "frames_describe_all " + std::to_string(type));
  };
  s.subset_toggle = [](DocumentWindow* w) { return noted(w, "subset_toggle"); };
  return s;
}

// Opens a new database window for each test and feeds events straight to its handlers. The fixture
// owns the query item q_ and lends it to the window as a raw pointer, so the window must let go of
// it before it is closed. Window services, shell state and the question hook are global to the
// process, which is why SetUp and TearDown both put them into a known state.
class KindHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    // The template store outlives a single test, so it is loaded only when the "ToolData" block
    // cannot be found yet.
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    keyboard_release_all();
    // Installed before the file is opened, so service calls made during opening already go to the
    // log rather than to an empty service.
    window_services() = recording_services();
    // Any question box is answered with 2 at once, so no test waits for a user. The previous hook
    // is kept for TearDown.
    old_question_ = set_question_box_hook([](const std::string&, const std::vector<std::string>&) { return 2; });
    const std::string path = make_file("Handlers.qb1");
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_NE(w_, nullptr);
    q_ = std::make_unique<CatalogueItem>();
    ASSERT_TRUE(cat_item_set_name(q_.get(), "Adults").ok());
  }
  void TearDown() override {
    // q_ belongs to the fixture, so the window's pointer to it is cleared before closing. The
    // check covers a failed open, where w_ may still be null, and a window that is already gone.
    if (dbwin_is_window(w_)) w_->current_item = nullptr;
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    keyboard_release_all();
    // The recorders go after the windows, so a service called while a window closes still finds
    // one installed.
    window_services() = WindowServices();
    set_question_box_hook(old_question_);
  }
  // Switches the window to a view kind, then lends it q_ and empties the log, so that calls made
  // by the switch itself are not counted. An ASSERT that fails in here leaves this helper but not
  // the test that called it.
  void show(int32_t kind) {
    Err e = dbwin_switch_show(w_, kind);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_is_window(w_));
    ASSERT_EQ(w_->view_kind, kind);
    w_->current_item = q_.get();
    w_->calls.clear();
  }
  // Sends one mouse click through the window's main event entry and returns whether it was
  // claimed. Word 0 is the event code and the event's own data starts at word 1: x, y, buttons,
  // window handle, icon.
  int click(int icon, int buttons = kSelect) {
    WimpEvent ev{};
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = 300;
    ev.word[2] = 400;
    ev.word[3] = buttons;
    ev.word[4] = int32_t(w_->handle);
    ev.word[5] = icon;
    int claimed = 0;
    Err e = dbwin_window_events(&ev, w_, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  // Goes directly to the toolbox handler, without a position or window handle, so these clicks do
  // not depend on how the window finds its toolbox pane.
  int tool_click(int icon, int buttons = kSelect) {
    WimpEvent ev{};
    ev.word[0] = wimp::kMouseClick;
    ev.word[3] = buttons;
    ev.word[5] = icon;
    int claimed = 0;
    Err e = dbwin_toolbox_events(&ev, w_, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  // Sends a recorded user message whose action, in word 5, is 1282, and returns whether the window
  // claimed it.
  int help() {
    WimpEvent ev{};
    ev.word[0] = wimp::kUserMessageRecorded;
    ev.word[5] = 1282;
    int claimed = 0;
    EXPECT_TRUE(dbwin_window_events(&ev, w_, &claimed).ok());
    return claimed;
  }
  std::string last_call() const { return w_->calls.empty() ? "" : w_->calls.back(); }
  // Swapping with an empty vector returns the log and clears it in one step, so each expectation
  // sees just the calls since the last one.
  std::vector<std::string> take_calls() {
    std::vector<std::string> c;
    c.swap(w_->calls);
    return c;
  }
  // The icon's flags are the little-endian word at byte 16 of the state block; the result tells
  // whether any of the given bits is set.
  bool flag(WindowHandle h, int icon, uint32_t bit) const {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(h, icon, block).ok());
    return (get_le32(block + 16) & bit) != 0;
  }
  bool selected(int icon) const { return flag(w_->handle, icon, wimp::kIconSelected); }
  bool shaded(int icon) const { return flag(w_->handle, icon, wimp::kIconShaded); }

  DocumentWindow* w_ = nullptr;
  std::unique_ptr<CatalogueItem> q_;
  QuestionBoxHook old_question_;
};

using Calls = std::vector<std::string>;

// The two clicks on icon 5 and the help message are not followed by take_calls. The final check
// that "drop_query" is the first entry therefore also proves that none of them called a service.
TEST_F(KindHandlers, TheSortWindowRunsCancelsAppliesAndTogglesTheSort) {
  show(4);
  EXPECT_EQ(click(1), 1);
  EXPECT_EQ(take_calls(), (Calls{"apply_sort", "refresh_query"}));
  EXPECT_EQ(w_->view->modified, 1);
  EXPECT_EQ(click(3), 1);
  EXPECT_EQ(take_calls(), (Calls{"query_action 0"}));
  EXPECT_FALSE(selected(3));  // pressed for the action only
  for (int buttons : {kSelect, kMenu, kAdjust}) {
    EXPECT_EQ(click(4, buttons), 1);
    EXPECT_EQ(take_calls(), (Calls{"menu 8"}));
  }
  EXPECT_FALSE(cat_item_has_sort(q_.get()));
  EXPECT_EQ(click(5), 1);
  EXPECT_TRUE(cat_item_has_sort(q_.get()));
  EXPECT_TRUE(selected(5));
  EXPECT_EQ(click(5), 1);
  EXPECT_FALSE(selected(5));
  EXPECT_EQ(help(), 1);
  // Cancel drops the query and shows the layout again.
  EXPECT_EQ(click(2), 1);
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_EQ(w_->view_kind, 1);
  // Only the first entry is compared, because switching back to the layout may log further calls
  // after it.
  EXPECT_EQ(w_->calls.front(), "drop_query");
}

// The two halves differ in whether the design view was shown first: after show(0) there is a
// layout to sort and icon 5 becomes live. Changing nothing but the query number then shades it
// again, so the number alone decides the last case.
TEST_F(KindHandlers, TheSortIconIsShadedWithoutALayoutOrForTheRelationsRange) {
  show(4);
  ASSERT_TRUE(dbwin_sort_icon_state(w_).ok());
  EXPECT_TRUE(shaded(5));
  // Over a layout being designed.
  show(0);
  show(4);
  ASSERT_TRUE(dbwin_sort_icon_state(w_).ok());
  EXPECT_FALSE(shaded(5));
  w_->view->query_number = 0x20001;
  ASSERT_TRUE(dbwin_sort_icon_state(w_).ok());
  EXPECT_TRUE(shaded(5));
}

TEST_F(KindHandlers, TheSearchWindowPressesItsButtonsAndKeepsItsOptions) {
  show(5);
  // The action is the icon number less one: icons 1, 2 and 3 give query_action 0, 1 and 2.
  for (int icon : {1, 2, 3}) {
    EXPECT_EQ(click(icon), 1);
    EXPECT_EQ(take_calls(), (Calls{"query_action " + std::to_string(icon - 1)}));
  }
  // The option icons copy their state into the option word the view's
  // next search takes.
  w_->view->next_query_options = 0;
  // The events go straight to the handler, so nothing flips the icon on the way. The test sets the
  // selected state itself and the click then makes the handler read it.
  ASSERT_TRUE(wimp_set_icon_selected(w_->handle, 4, true).ok());
  EXPECT_EQ(click(4, kAdjust), 1);
  EXPECT_EQ(take_calls(), (Calls{"commit_criteria", "refresh_query"}));
  EXPECT_EQ(view_query_options(w_->view), 1u);
  ASSERT_TRUE(wimp_set_icon_selected(w_->handle, 10, true).ok());
  EXPECT_EQ(click(10), 1);
  // The options add up from one click to the next: icon 4 sets bit 0 (1), icon 10 adds bit 4
  // (0x11) and icon 5 adds bit 1 (0x13).
  EXPECT_EQ(view_query_options(w_->view), 0x11u);
  ASSERT_TRUE(wimp_set_icon_selected(w_->handle, 5, true).ok());
  EXPECT_EQ(click(5), 1);
  EXPECT_EQ(view_query_options(w_->view), 0x13u);
  EXPECT_TRUE(selected(5));
  EXPECT_FALSE(selected(6));  // the inverse of bit 1
  // Fewer than two fields with a criterion shade icons 5 and 6.
  EXPECT_TRUE(shaded(5));
  EXPECT_TRUE(shaded(6));
  // Two is the lowest count that leaves the icons live. Installing the service changes nothing by
  // itself; the icons follow when dbwin_search_option_icons runs.
  window_services().search_criteria_count = [](DocumentWindow*) { return 2; };
  ASSERT_TRUE(dbwin_search_option_icons(w_).ok());
  EXPECT_FALSE(shaded(5));
  EXPECT_FALSE(shaded(6));
  // Discards what the clicks on icons 10 and 5 logged, so that the next check starts from an empty
  // log.
  take_calls();
  EXPECT_EQ(click(7), 1);
  EXPECT_EQ(take_calls(), (Calls{"search_step -2"}));
  EXPECT_EQ(click(8), 1);
  // The order matters: the criteria being typed must be committed before the query runs, or the
  // run would miss them.
  EXPECT_EQ(take_calls(), (Calls{"commit_criteria", "run_query"}));
  EXPECT_EQ(click(0, kMenu), 1);
  EXPECT_EQ(take_calls(), (Calls{"menu 8"}));
  // Its help token follows icon 2.
  ASSERT_TRUE(wimp_set_icon_selected(w_->handle, 2, false).ok());
  EXPECT_STREQ(dbwin_search_help_token(w_), "htf");
  ASSERT_TRUE(wimp_set_icon_selected(w_->handle, 2, true).ok());
  EXPECT_STREQ(dbwin_search_help_token(w_), "hta");
}

TEST_F(KindHandlers, UpdateSqlAndTablesWindowsByClickCode) {
  // One row is one click: the view kind, icon and button, then the service calls and claimed value
  // expected. An empty call list with claimed 0 is a click the window leaves alone, such as Adjust
  // on icon 1 of kind 6.
  struct Case {
    int32_t kind, icon, buttons;
    Calls calls;
    int claimed;
  } cases[] = {
      {6, 1, kSelect, {"run_update"}, 1},          {6, 3, kAdjust, {"query_action 0"}, 1},
      {6, 4, kMenu, {"menu 8"}, 1},                {6, 1, kAdjust, {}, 0},
      {7, 1, kSelect, {"query_action 0"}, 1},      {7, 1, kAdjust, {}, 0},
      {7, 3, kMenu, {"menu 8"}, 1},                {8, 1, kSelect, {"tablelist_open"}, 1},
      {8, 3, kSelect, {"query_action 0"}, 1},      {8, 5, kSelect, {"join_delete_selected"}, 1},
      {8, 6, kSelect, {"query_model_clear"}, 1},   {9, 1, kSelect, {"tablelist_open"}, 1},
  };
  for (const Case& c : cases) {
    // Rows of one kind stand together and share a window, so the view is switched only when the
    // kind changes. A row added out of order still works but costs another switch.
    if (w_->view_kind != c.kind) show(c.kind);
    take_calls();
    EXPECT_EQ(click(c.icon, c.buttons), c.claimed) << c.kind << " " << c.icon;
    EXPECT_EQ(take_calls(), c.calls) << c.kind << " " << c.icon;
  }
  // Clearing the model redraws the window whole.
  const int32_t before = w_->forced_redraws;
  // The window is still of kind 9 from the last row, so this also shows that icon 6 works there,
  // while the table tried it in kind 8.
  EXPECT_EQ(click(6), 1);
  EXPECT_EQ(w_->forced_redraws, before + 1);
  EXPECT_EQ(help(), 1);
}

TEST_F(KindHandlers, TheDesignToolsTable) {
  // For the field tools, bits 24 to 27 of the mode hold the type: icon 5 gives 0x3020011 and type
  // 3. Icons 2 and 20 share the mode 0x20011 yet have types -1 and 0, so the type cannot be worked
  // out from the mode alone. Icons 11 and 19 are no tools and give mode 0 and type -1.
  struct Case {
    int32_t icon;
    uint32_t mode;
    int32_t type;
  } cases[] = {{0, 0x20001, -1},      {1, 9, -1},          {2, 0x20011, -1},    {18, 0x20020001, -1},
               {3, 0x1020011, 1},     {4, 0x2020011, 2},   {5, 0x3020011, 3},   {6, 0x4020011, 4},
               {7, 0x7020011, 7},     {8, 0x9020011, 9},   {9, 0x5020011, 5},   {10, 0x6020011, 6},
               {17, 0x8020011, 8},    {20, 0x20011, 0},    {11, 0, -1},         {19, 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(dbwin_design_tool_mode(c.icon), c.mode) << c.icon;
    EXPECT_EQ(dbwin_design_tool_type(c.icon), c.type) << c.icon;
    // The way back from type to icon is checked for positive types only. Type 0 belongs to icon 20
    // but maps to -1, as does 10, which lies past the highest type, 9.
    if (c.type > 0) { EXPECT_EQ(dbwin_design_type_icon(c.type), c.icon); }
  }
  EXPECT_EQ(dbwin_design_type_icon(0), -1);
  EXPECT_EQ(dbwin_design_type_icon(10), -1);
}

TEST_F(KindHandlers, DesignToolsSetTheModeAndShowTheirIcons) {
  show(0);
  EXPECT_EQ(click(3), 1);  // place a Text field
  const LayoutEntry* e = view_current_layout(w_->view);
  ASSERT_NE(e, nullptr);
  // The mode is kept in the flags of the layout's own chain, or of the view's first chain when the
  // layout has none.
  auto* chain = static_cast<WindowRecord*>(e->chain ? e->chain : w_->view->first_chain);
  // The mask picks the type in bits 24 to 27 and bit 4. Icon 3's mode 0x1020011 leaves 0x01000010,
  // so type 1 is being placed.
  EXPECT_EQ(dbwin_flags(chain) & 0x0F000010u, 0x01000010u);
  // Slot 0 holds the general tool and slot 1 the field type, with -1 for no type. Placing a field
  // lights both icons 2 and 3, and choosing another tool must put both out.
  EXPECT_EQ(w_->tool_icons[0], 2);
  EXPECT_EQ(w_->tool_icons[1], 3);
  EXPECT_TRUE(selected(2));
  EXPECT_TRUE(selected(3));
  EXPECT_EQ(click(1), 1);  // field editing
  EXPECT_EQ(w_->tool_icons[0], 1);
  EXPECT_EQ(w_->tool_icons[1], -1);
  EXPECT_FALSE(selected(2));
  EXPECT_FALSE(selected(3));
  EXPECT_TRUE(selected(1));
  // In field mode a field-type tool describes the selected frames instead.
  w_->field_mode = 1;
  take_calls();
  // Icon 5 stands for type 3, and that type, not the icon number, is what the service receives.
  EXPECT_EQ(click(5), 1);
  EXPECT_EQ(take_calls(), (Calls{"frames_describe_all 3"}));
  EXPECT_EQ(click(11, kAdjust), 1);
  EXPECT_EQ(take_calls(), (Calls{"menu 8"}));
  EXPECT_EQ(click(12, kMenu), 1);
  EXPECT_EQ(take_calls(), (Calls{"menu 7"}));
  EXPECT_EQ(help(), 1);
}

TEST_F(KindHandlers, DesignToolsAreShadedWithoutTheRightToDesign) {
  show(0);
  ASSERT_TRUE(dbwin_design_tools_shade(w_).ok());
  // Whether the chain has fields is read from the window rather than assumed, because icon 3 is
  // expected to be live exactly when there are some.
  const bool fields = [&] {
    const LayoutEntry* e = view_current_layout(w_->view);
    const auto* chain = static_cast<const WindowRecord*>(e && e->chain ? e->chain : w_->view->first_chain);
    return chain && chain->fields;
  }();
  EXPECT_FALSE(shaded(2));
  EXPECT_FALSE(shaded(18));
  EXPECT_EQ(shaded(3), !fields);
  LayoutEntry* e = view_current_layout(w_->view);
  ASSERT_NE(e, nullptr);
  // Clearing bit 30 of the layout's mask takes the right to design away. Icons 2 and 18, live a
  // moment ago, must now be shaded along with the field tools, whether or not there are fields.
  e->mask &= ~(1u << 30);
  ASSERT_TRUE(dbwin_design_tools_shade(w_).ok());
  for (int icon : {2, 18, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20}) EXPECT_TRUE(shaded(icon)) << icon;
  // Nor does icon 12 open the design menu.
  take_calls();
  // The click is still claimed, so it goes no further, but no "menu 7" is logged.
  EXPECT_EQ(click(12), 1);
  EXPECT_TRUE(take_calls().empty());
}

TEST_F(KindHandlers, RecordWindowsOpenTheirMenuToggleTheSubsetAndTakeDrops) {
  // Opening the file already shows kind 1, so show() is not called and the log is cleared by hand.
  ASSERT_EQ(w_->view_kind, 1);
  w_->calls.clear();
  for (int buttons : {kSelect, kMenu, kAdjust}) {
    EXPECT_EQ(click(15, buttons), 1);
    EXPECT_EQ(take_calls(), (Calls{"menu 8"}));
  }
  EXPECT_EQ(click(3, kMenu), 1);  // a Menu click no icon takes
  EXPECT_EQ(take_calls(), (Calls{"menu 8"}));
  EXPECT_EQ(click(14), 1);
  EXPECT_EQ(take_calls(), (Calls{"subset_toggle"}));
  WimpEvent drop{};
  drop.word[0] = wimp::kUserMessage;
  // A message's action sits in word 5; a key event has its key code in word 7.
  drop.word[5] = wimp::kActionDataLoad;
  int claimed = 0;
  ASSERT_TRUE(dbwin_window_events(&drop, w_, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(take_calls(), (Calls{"load_file"}));
  EXPECT_EQ(help(), 1);
  // A key the window does not know is passed on, unclaimed here.
  WimpEvent key{};
  key.word[0] = wimp::kKeyPressed;
  key.word[7] = 'a';
  claimed = 0;
  ASSERT_TRUE(dbwin_window_events(&key, w_, &claimed).ok());
  EXPECT_EQ(claimed, 0);
  // A click moves the input focus to the main window first.
  static std::vector<WindowHandle> focused;
  focused.clear();
  ShellHooks h{};
  // The vector is static so that this lambda can fill it without capturing anything. It is cleared
  // beforehand because a static keeps its contents between runs.
  h.layout_set_input_focus = [](WindowHandle window) {
    focused.push_back(window);
    return Err();
  };
  set_shell_hooks(h);
  EXPECT_EQ(click(15), 1);
  // The hooks are global, so they are emptied before the check and closing the windows no longer
  // reaches this recorder.
  set_shell_hooks(ShellHooks{});
  EXPECT_EQ(focused, std::vector<WindowHandle>{w_->handle});
}

TEST_F(KindHandlers, NothingIsTakenWhileTheTitleIsLockedOrTheWindowOpens) {
  for (int kind : {1, 4, 5}) {
    show(kind);
    // While suspended is set, both the click and the help message come back unclaimed. The help
    // message is claimed as soon as it is cleared, so the refusal comes from this flag and not
    // from the view kind.
    w_->view->suspended = 1;
    EXPECT_EQ(click(1), 0);
    EXPECT_EQ(help(), 0);
    w_->view->suspended = 0;
    EXPECT_EQ(help(), 1);
  }
  // The design window still takes its deletion.
  show(0);
  w_->view->suspended = 1;
  WimpEvent gone{};
  // The deletion event goes directly to the design handler, which must act on it even while
  // suspended: tool_font ends at 0.
  gone.word[0] = -2;
  int claimed = 0;
  EXPECT_TRUE(dbwin_design_events(&gone, w_, &claimed).ok());
  EXPECT_EQ(w_->tool_font, 0);
  w_->view->suspended = 0;
}

TEST_F(KindHandlers, RulersTakeNoClicksAndStripsPassTheirEvents) {
  show(0);
  int claimed = 0;
  WimpEvent click_ev{};
  click_ev.word[0] = wimp::kMouseClick;
  claimed = 0;
  ASSERT_TRUE(dbwin_hruler_events(&click_ev, w_, &claimed).ok());
  EXPECT_EQ(claimed, 0);
  static int strip_slot = 0;
  // Strip events go to one service that is told the pane slot. The claimed value comes from the
  // service, so the 1 seen below proves that the handler passed the pointer on.
  window_services().strip_events = [](DocumentWindow*, int slot, WimpEvent*, int* c) {
    strip_slot = slot;
    *c = 1;
    return Err();
  };
  ASSERT_TRUE(dbwin_footer_events(&click_ev, w_, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(strip_slot, kPaneFooter);
}

TEST_F(KindHandlers, TheToolboxOpensItsMenuManagesAndRenamesTheQuery) {
  show(5);
  EXPECT_EQ(tool_click(0), 1);
  EXPECT_EQ(tool_click(0, kMenu), 1);
  EXPECT_EQ(tool_click(1, kMenu), 1);
  EXPECT_EQ(take_calls(), (Calls{"menu 19", "menu 19", "menu 19"}));
  // Icon 1 holds the query's name as text, so a Select click on it is left unclaimed while a Menu
  // click opens the menu.
  EXPECT_EQ(tool_click(1), 0);
  for (int icon : {3, 4, 5}) {
    EXPECT_EQ(tool_click(icon), 1);
    // The service receives the icon number itself, unlike the search window's buttons, which pass
    // one less.
    EXPECT_EQ(take_calls(), (Calls{"query_manage " + std::to_string(icon)}));
  }
  EXPECT_EQ(w_->view->modified, 1);  // icon 5 marks the view modified
  // A typed name: the null event marks a rename, the next store renames.
  const WindowHandle tool = w_->panes[kPaneToolbox].pane;
  ASSERT_TRUE(window_set_icon_text(tool, 1, "Grown-ups").ok());
  WimpEvent idle{};
  idle.word[0] = wimp::kNull;
  int claimed = 0;
  // Renaming takes two steps. The null event finds the typed text and sets rename_pending, leaving
  // the item's name for later; the click on icon 5 then stores the name, marks the item modified
  // and clears the flag.
  ASSERT_TRUE(dbwin_toolbox_events(&idle, w_, &claimed).ok());
  EXPECT_EQ(w_->view->rename_pending, 1);
  EXPECT_EQ(take_calls(), (Calls{"refresh_query"}));
  EXPECT_EQ(tool_click(5), 1);
  EXPECT_STREQ(cat_item_name(q_.get()), "Grown-ups");
  EXPECT_TRUE(cat_item_is_modified(q_.get()));
  EXPECT_EQ(w_->view->rename_pending, 0);
  // A refresh clears the query-edit words and the table window's mode bit 128.
  w_->view->edited[0] = w_->view->edited[1] = 1;
  if (WindowRecord* chain = w_->view->first_chain) chain->flags |= 128;
  ASSERT_TRUE(dbwin_toolbox_refresh(w_).ok());
  EXPECT_EQ(w_->view->edited[0] + w_->view->edited[1], 0);
  if (WindowRecord* chain = w_->view->first_chain) { EXPECT_FALSE(chain->flags & 128); }
  // Without a pending rename the name is left alone.
  ASSERT_TRUE(window_set_icon_text(tool, 1, "Other").ok());
  // The text now reads "Other", but no null event has come since, so rename_pending is still 0 and
  // the call succeeds without touching the name.
  ASSERT_TRUE(dbwin_toolbox_rename(w_).ok());
  EXPECT_STREQ(cat_item_name(q_.get()), "Grown-ups");
}

// The layers above not installed: the command says what is missing rather
// than doing nothing.
TEST_F(KindHandlers, AServiceNobodyInstalledSaysSo) {
  show(1);
  // The services are removed after the view has been shown, so the switch runs with the recorders
  // and the failure comes from the menu call itself.
  window_services() = WindowServices();
  Err e = dbwin_open_window_menu(w_, 300, 400);
  EXPECT_STREQ(e.text(), "Internal error: WindowServices.menu_open_numbered is not installed");
  // Switching the view must work even with no services installed; only the commands that need one
  // report an error.
  show(5);
  e = dbwin_press_button(w_, 3, 0);
  EXPECT_STREQ(e.text(), "Internal error: WindowServices.query_action is not installed");
  EXPECT_TRUE(w_->calls.empty());
}

}  // namespace

