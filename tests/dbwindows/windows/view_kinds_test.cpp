// Database windows opened on a database made by the engine: view kinds
// with their templates, labels and panes, switching, titles, the layout
// question and the re-open offer; pictures of every view kind's window
// go to winshots/ in the build tree.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/doclist.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_titles.h"
#include "dbwindows/views/window_modes.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/queries/query_toolbox.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "platform/screen.h"
#include "render/graphics/desktop_services.h"
#include "storage/files/blockfile.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "support/form_database.h"

namespace QB_FILE_NS {

// Opens real windows on small databases written for each test and checks what the views, titles,
// panes and toolbox show. `make_database` writes the file, the fixture's `open` makes a window on
// it, and the tests then switch its kind, close it or send it events. Error and question boxes do
// not appear: the fixture's hooks record their texts in one shared `Boxes` and give back its
// answer, so a test must set the answer before the call that asks. Some tests replace
// `switch_calls()` entries to act in the middle of a switch or to stand in for the save box. Two
// tests also save pictures.
struct Boxes {
  std::vector<std::string> errors, questions;
  // The button that the question hook reports: -1 cancels, 0 is the first button and 1 the second.
  // Cancelling is the default, so a question that a test did not expect does not discard anything.
  int answer = -1;
};
Boxes g_boxes;

// A database with one table ("People", with a Name field unless `empty`)
// and the layouts given as (number, name, browse mode).
using LayoutSpec = FormLayout;
std::string make_database(const char* leaf, bool empty, const std::vector<LayoutSpec>& layouts,
                          int32_t file_kind = kKindDatabase) {
  FormDatabase d;
  // Every test passes a leaf of its own, which keeps their files apart. The leaf also supplies the
  // name expected in the window's title.
  d.path = std::string(QB_TEST_TMP) + "/" + leaf;
  if (!empty) d.fields = {{kTypeText, "Name"}};
  d.layouts = layouts;
  d.file_kind = file_kind;
  return write_form_database(d);
}

// Gives each test empty box records, released keys and no open windows. Helpers read icons back
// through the window calls rather than from the view's data, so the checks see what the window
// holds.
class ViewKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    keyboard_release_all();
    g_boxes = Boxes();
    // Both hooks write to the global record, which was emptied just before. The hooks they
    // displace are kept and put back in TearDown.
    old_error_ = set_error_box_hook([](const std::string& t) { g_boxes.errors.push_back(t); });
    old_question_ = set_question_box_hook([](const std::string& m, const std::vector<std::string>&) {
      g_boxes.questions.push_back(m);
      return g_boxes.answer;
    });
  }
  void TearDown() override {
    // A test may leave its own `during_switch` or `save_box` behind. They are cleared before the
    // windows close, so that none runs during the clean-up or in a later test.
    switch_calls() = SwitchCalls();
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    keyboard_release_all();
    set_error_box_hook(old_error_);
    set_question_box_hook(old_question_);
  }
  // A kind of -1 leaves the choice to the file: its layout's browse mode decides. The result stays
  // null when opening fails, so callers check it before use.
  DocumentWindow* open(const std::string& path, int32_t kind = -1) {
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(kind, path.c_str(), nullptr, true, &w);
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }
  static std::string icon_text(DocumentWindow* w, int icon) {
    const char* t = wimp_get_icon_text(w->handle, icon);
    return t ? t : "";
  }
  static bool deleted(DocumentWindow* w, int icon) {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(w->handle, icon, block).ok());
    // The icon's flags are the little-endian word 16 bytes into the state block. Bit 23 marks a
    // deleted icon, and bit 22, tested by `shaded`, one that is greyed out.
    return (get_le32(block + 16) & (1u << 23)) != 0;
  }
  static bool shaded(DocumentWindow* w, int icon) {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(w->handle, icon, block).ok());
    return (get_le32(block + 16) & (1u << 22)) != 0;
  }
  static std::string title(DocumentWindow* w) { return w->title; }

  ErrorBoxHook old_error_;
  QuestionBoxHook old_question_;
};

// The first layout has browse mode 1, so a window opened without a kind starts in view kind 1.
// \"List\" has mode 2, which lets a change of layout be seen as a change of kind.
const std::vector<LayoutSpec> kTwoLayouts = {{300, "Form", 1}, {301, "List", 2}};

TEST_F(ViewKinds, AFileOpensInItsLayoutsBrowseModeTitledByItsLeaf) {
  const std::string path = make_database("People.qb1", false, kTwoLayouts);
  DocumentWindow* a = open(path);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->view_kind, 1);
  EXPECT_EQ(a->template_kind, 1);
  EXPECT_EQ(title(a), "People at 100%");
  EXPECT_STREQ(wimp_window_title_text(a->handle), "People at 100%");
  EXPECT_EQ(icon_text(a, 15), "Record");
  // The document list knows the file as a database while a view has it.
  EXPECT_TRUE(doclist_is_database(path.c_str()));
  // A second window on the file: both titles count two.
  DocumentWindow* b = open(path);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(title(a), "People at 100% (2)");
  EXPECT_EQ(title(b), "People at 100% (2)");
  EXPECT_EQ(view_count_windows_on_file(a->view), 2);
  // Counts databases with changes, not open ones: two unmodified windows give 0, and marking both
  // gives 1 because they share a file.
  EXPECT_EQ(view_count_databases(), 0);
  view_mark_modified(a);
  view_mark_modified(b);
  EXPECT_EQ(view_count_databases(), 1);  // one database, however many windows
  // The title expected below has no star, so the changes are taken back on both views before one
  // window closes.
  a->view->modified = b->view->modified = 0;
  Err closed = dbwin_close(b, Err());
  ASSERT_TRUE(closed.ok()) << closed.text();
  // Refreshing with null rather than one view brings the remaining window's title up to date: its
  // count falls from 2 to 1 and the \"(2)\" goes.
  ASSERT_TRUE(dbwin_titles_refresh(nullptr).ok());
  EXPECT_EQ(title(a), "People at 100%");
  ASSERT_TRUE(dbwin_close(a, Err()).ok());
  EXPECT_FALSE(doclist_is_database(path.c_str()));
}

TEST_F(ViewKinds, LeafNamesLoseTheirExtensionWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* leaf;
  } cases[] = {{"/d/Stock.QB1", "Stock"}, {"/d/a.qbt", "a"}, {"x.KSF", "x"}, {"/d/y.kst", "y"},
               {"/d/z.qb2", "z.qb2"},     {"/d/.qb1", ".qb1"}};
  // The cases include two that stay whole: \"z.qb2\", whose extension is not one of those removed,
  // and \".qb1\", which would have nothing left without it.
  for (const auto& c : cases) {
    char out[128];
    dbwin_leaf_from_name(c.name, out);
    EXPECT_STREQ(out, c.leaf) << c.name;
  }
  char out[128];
  // A name of 300 characters is cut to fit the 128-byte buffer: 127 characters and the terminator.
  dbwin_leaf_from_name(std::string(300, 'n').c_str(), out);
  EXPECT_EQ(std::strlen(out), 127u);
}

TEST_F(ViewKinds, SwitchingRebuildsTheTemplatesLabelsPanesAndModes) {
  const std::string path = make_database("Switch.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  const struct {
    int32_t kind, template_kind;
    const char* label;  // icon 15's text, or null
    bool rulers, toolbox, strips;
    uint32_t mode;  // the first chain's mode bits under 0x7FF, or -1
    uint32_t kind_bits;  // and under 0x50805000
  } steps[] = {
      {3, 1, "Report", false, false, false, 0x4, 0x1000},
      {0, 0, nullptr, true, false, false, ~0u, 0},
      {2, 2, "Records", false, false, false, 0x4, 0x5000},
      {10, 2, "Records", false, false, false, 0x4, 0x40005000},
      {4, 3, nullptr, false, true, false, 0x401, 0},
      {5, 4, nullptr, false, true, false, 0x4, 0x800000},
      {1, 1, "Record", false, false, false, 0x4, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.kind);
    // Kept because the switch deletes the window and makes another under the same
    // `DocumentWindow`. Afterwards the old handle must find nothing, while `w` stays valid with a
    // new handle.
    const WindowHandle old = w->handle;
    Err e = dbwin_switch_show(w, s.kind);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(w->view_kind, s.kind);
    EXPECT_EQ(w->template_kind, s.template_kind);
    EXPECT_NE(w->handle, old);
    EXPECT_EQ(window_lookup(old), nullptr);
    if (s.label) { EXPECT_EQ(icon_text(w, 15), s.label); }
    EXPECT_EQ(w->panes[kPaneHRuler].pane != 0, s.rulers);
    EXPECT_EQ(w->panes[kPaneVRuler].pane != 0, s.rulers);
    EXPECT_EQ(w->panes[kPaneToolbox].pane != 0, s.toolbox);
    EXPECT_EQ(w->panes[kPaneHeader].pane != 0, s.strips);
    EXPECT_EQ(w->panes[kPaneFooter].pane != 0, s.strips);
    EXPECT_EQ(w->toolbox_width != 0, s.toolbox);
    // All bits set means that the step leaves the chain's mode unchecked, as for layout design.
    if (s.mode != ~0u) {
      EXPECT_EQ(dbwin_flags(w->view->first_chain) & 0x7FF, s.mode);
      EXPECT_EQ(dbwin_flags(w->view->first_chain) & 0x50805000, s.kind_bits);
    }
    // The order of the steps matters here. Kind 0 gives the view a layout and the following step,
    // kind 2, drops it, so kinds 4 and 5 later find none. Going straight from 0 to 5 would keep
    // it, as the test of the search button shows.
    EXPECT_EQ(view_has_layout(w->view), s.kind == 0);
  }
  EXPECT_TRUE(g_boxes.errors.empty());
  // A change of mode redraws the windows that show the chain; no change,
  // nothing.
  const int32_t redraws = w->forced_redraws;
  ASSERT_TRUE(dbwin_set_mode(w->view->first_chain, 8, 8, 0).ok());
  EXPECT_EQ(w->forced_redraws, redraws + 1);
  ASSERT_TRUE(dbwin_set_mode(w->view->first_chain, 0, 0, 0).ok());
  EXPECT_EQ(w->forced_redraws, redraws + 1);
}

// The header and footer strips show the sections the view keeps in its
// pane set, each as tall as its section at the window's scale; without
// them (as a browse view keeps none) there are no strips and no margins.
TEST_F(ViewKinds, TheStripsShowThePaneSetsSectionsAtTheirHeight) {
  const std::string path = make_database("Strips.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 1).ok());
  EXPECT_EQ(w->panes[kPaneHeader].pane, 0);
  EXPECT_EQ(w->panes[kPaneFooter].pane, 0);
  EXPECT_EQ(w->margins[kMarginHeader], 0);
  EXPECT_EQ(w->margins[kMarginFooter], 0);
  WindowRecord* header = nullptr;
  WindowRecord* footer = nullptr;
  // An `Err` used as a condition is true for a failure, hence ASSERT_FALSE. The test makes these
  // two chains itself, lends them to the view's pane set and has to delete them at the end.
  ASSERT_FALSE(dbwin_chain_new(&header, nullptr, nullptr, nullptr));
  ASSERT_FALSE(dbwin_chain_new(&footer, nullptr, nullptr, nullptr));
  // Boxes run left, bottom, right, top, so the heights are 36000 and 20100. At 0.0025 they give 90
  // and 50.25 OS units; at 0.005 they give 180 and 100.5, and the fraction is dropped each time.
  const int32_t hbox[4] = {0, -36000, 400000, 0}, fbox[4] = {0, -20100, 400000, 0};
  layout_record_set_box(header, hbox);
  layout_record_set_box(footer, fbox);
  w->view->pane_set[kPaneSetHeader] = header;
  w->view->pane_set[kPaneSetFooter] = footer;
  const struct {
    int32_t kind;
    double scale;
    int32_t header, footer;  // OS units; 0: no strip
  } cases[] = {
      {2, 0.0025, 90, 50},   // 20100 x 0.0025 = 50.25, truncated
      {1, 0.005, 180, 100},  // twice the size
      {3, 0.0025, 0, 0},     // a report shows its sections itself
      {7, 0.0025, 0, 0},     // SQL: the toolbox and no strips
      {1, 0.0025, 90, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    w->scale = c.scale;
    Err e = dbwin_switch_show(w, c.kind);
    ASSERT_TRUE(e.ok()) << e.text();
    // Set again so that the panes open at this case's scale whatever the switch left in the
    // window.
    w->scale = c.scale;
    e = dbwin_open_panes(w);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(w->panes[kPaneHeader].pane != 0, c.header != 0);
    EXPECT_EQ(w->panes[kPaneFooter].pane != 0, c.footer != 0);
    EXPECT_EQ(w->margins[kMarginHeader], c.header);
    EXPECT_EQ(w->margins[kMarginFooter], c.footer);
    if (!c.header) continue;
    EXPECT_EQ(header->head->model_words[0], 1) << "one column";
    if (c.scale != 0.0025) continue;  // too tall for the window: they share the shortfall
    // The strips are as tall as their margins (the window is tall enough
    // for both).
    WindowState strip;
    ASSERT_FALSE(wimp_get_window_state(w->panes[kPaneHeader].pane, &strip));
    EXPECT_EQ(strip.visible[3] - strip.visible[1], c.header);
    ASSERT_FALSE(wimp_get_window_state(w->panes[kPaneFooter].pane, &strip));
    EXPECT_EQ(strip.visible[3] - strip.visible[1], c.footer);
  }
  // The view must let go of both chains before they are deleted below, or it would keep pointers
  // to freed records. Opening the panes again with the pane set empty has to remove the strips and
  // return the margins to 0.
  w->view->pane_set[kPaneSetHeader] = w->view->pane_set[kPaneSetFooter] = nullptr;
  w->scale = 0.0025;
  ASSERT_TRUE(dbwin_open_panes(w).ok());
  EXPECT_EQ(w->panes[kPaneHeader].pane, 0);
  EXPECT_EQ(w->margins[kMarginHeader], 0);
  EXPECT_FALSE(dbwin_delete_chain(header, Err()));
  EXPECT_FALSE(dbwin_delete_chain(footer, Err()));
  EXPECT_TRUE(g_boxes.errors.empty());
}

TEST_F(ViewKinds, ATableWithoutFieldsShowsNoNavigation) {
  const std::string path = make_database("Empty.qb1", true, {{300, "Form", 1}});
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  const TableDesc* t = view_current_table_def(w->view);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(view_table_has_fields(t));
  // Without fields there are no records to move through or count, so these icons are deleted, not
  // just shaded. Icon 15, the view kind's label, stays.
  for (int i : {1, 2, 3, 4, 5, 7, 10, 11, 12, 14}) EXPECT_TRUE(deleted(w, i)) << i;
  EXPECT_FALSE(deleted(w, 15));
  const std::string full = make_database("Full.qb1", false, {{300, "Form", 1}});
  DocumentWindow* f = open(full);
  ASSERT_NE(f, nullptr);
  // The same icons on a table with a field show that the deletion above comes from the missing
  // fields and not from the template.
  for (int i : {1, 2, 3, 4, 5, 7}) EXPECT_FALSE(deleted(f, i)) << i;
  EXPECT_FALSE(shaded(f, 11));
  EXPECT_FALSE(shaded(f, 12));
}

TEST_F(ViewKinds, TheSearchButtonSaysSearchWithoutALayoutAndOKOverOne) {
  const std::string path = make_database("Search.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 5).ok());
  EXPECT_EQ(w->template_kind, 4);
  EXPECT_EQ(icon_text(w, 1), "Search");
  // These icons stay in the window but cannot be used, unlike the deleted ones of a table without
  // fields.
  for (int i : {2, 3, 7}) EXPECT_TRUE(shaded(w, i)) << i;
  // Over a layout window (made by layout design) the button reads OK.
  ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
  ASSERT_TRUE(dbwin_switch_show(w, 5).ok());
  EXPECT_TRUE(view_has_layout(w->view));
  EXPECT_EQ(icon_text(w, 1), "OK");
}

TEST_F(ViewKinds, AnIncorrectBrowseModeIsReportedAndOpensOneRecord) {
  const std::string path = make_database("Mode5.qb1", false, {{300, "Odd", 5}});
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  // The layout asks for mode 5, which is not a browse mode. The file still opens, in kind 1, and
  // the fault is reported once.
  EXPECT_EQ(w->view_kind, 1);
  ASSERT_EQ(g_boxes.errors.size(), 1u);
  EXPECT_NE(g_boxes.errors[0].find("browse mode is incorrect"), std::string::npos);
}

TEST_F(ViewKinds, ShiftCtrlOnAReadOnlyFileRefusesLayoutDesign) {
  const std::string path = make_database("ReadOnly.qb1", false, kTwoLayouts);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Both keys stay down for the two attempts to open the file, so the only difference between them
  // is the file's permission. TearDown releases them.
  keyboard_set_down(HostKey::kShift, true);
  keyboard_set_down(HostKey::kCtrl, true);
  DocumentWindow* w = nullptr;
  Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w);
  // The refusal must leave nothing behind: the out pointer is still null and no window is in the
  // list.
  EXPECT_STREQ(e.token(), "ErEdLay");
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(dbwin_first(), nullptr);
  ::chmod(path.c_str(), 0644);
  // A writable file opens in layout design.
  ASSERT_TRUE(dbwin_open_file(-1, path.c_str(), nullptr, true, &w).ok());
  EXPECT_EQ(w->view_kind, 0);
}

TEST_F(ViewKinds, ARedrawDuringASwitchIsAnsweredOnceAfterIt) {
  const std::string path = make_database("Redraw.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 2).ok());
  const int32_t quiet = w->forced_redraws;
  ASSERT_TRUE(dbwin_switch_show(w, 1).ok());
  // The redraw count of an undisturbed switch is the measure for the second one. Comparing the two
  // avoids fixing a number of redraws in the test.
  const int32_t plain = w->forced_redraws - quiet;
  // Called while the switch is under way. It sends three redraw requests for the window; each must
  // be claimed, yet they are not to be drawn on the spot or added to the final count.
  switch_calls().during_switch = [](DocumentWindow* d) {
    for (int i = 0; i < 3; ++i) {
      WimpEvent redraw;
      redraw.word[0] = wimp::kRedrawWindow;
      redraw.word[1] = d->handle;
      int claimed = 0;
      EXPECT_TRUE(dbwin_window_events(&redraw, d, &claimed).ok());
      EXPECT_EQ(claimed, 1);
    }
    return Err();
  };
  const int32_t before = w->forced_redraws;
  ASSERT_TRUE(dbwin_switch_show(w, 2).ok());
  // A switch to another kind ends with one whole redraw of the window made
  // again; the redraws asked for during it add none.
  EXPECT_EQ(w->forced_redraws - before, plain);
  // A pending redraw left set would mean that the requests were noted but not cleared by the
  // redraw which ends the switch.
  EXPECT_EQ(w->view->redraw_pending, 0);
}

TEST_F(ViewKinds, AFailingSwitchClosesTheWindowAndOffersToReopen) {
  const std::string path = make_database("Fails.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  // One failing switch; the window opened again switches as usual.
  switch_calls().during_switch = [](DocumentWindow*) {
    // The hook removes itself before failing. Otherwise the window opened again from the question
    // box would meet the same failure at its next switch.
    switch_calls().during_switch = nullptr;
    return err_make(1, "BadLay");
  };
  const WindowHandle old = w->handle;
  g_boxes.answer = 1;  // icon 2: open again
  Err e = dbwin_switch_show(w, 2);
  // The user has already been told through the box, so the caller receives a quiet status and not
  // an error to show a second time.
  EXPECT_TRUE(e.is_status());
  ASSERT_EQ(g_boxes.questions.size(), 1u);
  EXPECT_NE(g_boxes.questions[0].find("could not be updated"), std::string::npos);
  EXPECT_NE(g_boxes.questions[0].find("Fails.qb1"), std::string::npos);
  // The window went; the box's second button opened a new one.
  ASSERT_NE(dbwin_first(), nullptr);
  // From here `w` may point to a closed window, so the test goes by the saved handle and by
  // `dbwin_first()`.
  EXPECT_EQ(window_lookup(old), nullptr);
  EXPECT_EQ(dbwin_first()->view_kind, 1);
  EXPECT_EQ(dbwin_first()->next, nullptr);
  // The quiet error 1 closes without the box.
  switch_calls().during_switch = [](DocumentWindow*) {
    switch_calls().during_switch = nullptr;
    return Err::status(1);
  };
  g_boxes.questions.clear();
  EXPECT_TRUE(dbwin_switch_show(dbwin_first(), 2).is_status());
  EXPECT_TRUE(g_boxes.questions.empty());
  EXPECT_EQ(dbwin_first(), nullptr);
}

TEST_F(ViewKinds, ClosingTheOnlyWindowOfAModifiedLayoutAsks) {
  const std::string path = make_database("Ask.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  view_mark_modified(w);
  EXPECT_EQ(title(w), "Ask at 100% *");
  // A second window on the same view: no question.
  DocumentWindow* second = nullptr;
  // Passing `w->view` makes the new window share the view, so closing it leaves the modified
  // layout in use and there is nothing to ask.
  ASSERT_TRUE(dbwin_create(1, nullptr, false, w->view, nullptr, &second).ok());
  Err closed = dbwin_close_asking(second, true, false);
  ASSERT_TRUE(closed.ok()) << closed.text();
  EXPECT_TRUE(g_boxes.questions.empty());
  // The only window: "que2"; cancelling keeps the window.
  g_boxes.answer = -1;
  // Cancelling comes back as a status, which tells the caller that the window is still open. Only
  // the answer 1, further down, closes it without saving.
  EXPECT_TRUE(dbwin_close_asking(w, true, false).is_status());
  ASSERT_EQ(g_boxes.questions.size(), 1u);
  EXPECT_EQ(g_boxes.questions[0], "Do you want to save your layout?");
  EXPECT_TRUE(dbwin_is_window(w));
  g_boxes.answer = 1;
  EXPECT_TRUE(dbwin_close_asking(w, true, false).ok());
  EXPECT_EQ(dbwin_first(), nullptr);
}

TEST_F(ViewKinds, APictureOfEveryViewKind) {
  const std::string path = make_database("Pictures.qb1", false, kTwoLayouts);
  const std::string dir = QB_WINSHOTS;
  // Indexed by view kind, so the order must follow the kinds from 0 to 10.
  const char* const names[11] = {"design", "record", "records", "report", "sort", "search",
                                 "update", "sql", "tables", "relationships", "records2"};
  for (int kind = 0; kind <= 10; ++kind) {
    SCOPED_TRACE(kind);
    // The file is opened afresh for each kind and closed at the end of the round, so every picture
    // starts from the same state and a switch cannot carry anything over from the kind before.
    DocumentWindow* w = open(path);
    ASSERT_NE(w, nullptr);
    Err e = dbwin_switch_show(w, kind);
    ASSERT_TRUE(e.ok()) << e.text();
    // A fixed outline for the picture, then every window drawn where it is.
    const int32_t asked[4] = {100, 100, 1300, 900};
    e = dbwin_open_with_panes(w, asked, false);
    ASSERT_TRUE(e.ok()) << e.text();
    WindowState main;
    ASSERT_TRUE(wimp_get_window_state(w->handle, &main).ok());
    // The outline that the window really got, which may differ from the one asked for. All parts
    // are placed relative to it.
    const int32_t* outline = main.visible;
    QApplication::processEvents();
    std::vector<WindowHandle> handles = {w->handle};
    // Slot 0 is passed over and the main window leads the list, so the panes are painted on top of
    // it. A pane of 0 is an empty slot.
    for (int i = 1; i < kPaneSlots; ++i)
      if (w->panes[i].pane) handles.push_back(w->panes[i].pane);
    const int title_bar = 24;
    // Two OS units make one pixel. A window of 1200 by 800 units gives 600 by 400 pixels, with 2
    // more each way for the border and 24 for the title bar: 602 by 426.
    QImage screen((outline[2] - outline[0]) / 2 + 2, (outline[3] - outline[1]) / 2 + title_bar + 2,
                  QImage::Format_RGB32);
    screen.fill(QColor(0x50, 0x70, 0x90));
    QPainter painter(&screen);
    painter.fillRect(0, 0, screen.width(), title_bar, QColor(0xDD, 0xDD, 0xDD));
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, screen.width(), title_bar), Qt::AlignCenter, QString::fromLatin1(w->title));
    for (WindowHandle h : handles) {
      WindowState st;
      ASSERT_TRUE(wimp_get_window_state(h, &st).ok());
      // One scratch file serves all the parts: it is written, read into `part` and removed before
      // the next window's turn.
      const std::string shot = dir + "/viewkind_part.png";
      HostWindow* host = window_host(h);
      ASSERT_NE(host, nullptr);
      ASSERT_TRUE(host->save_image(shot.c_str()))
          << h << " " << st.visible[0] << "," << st.visible[1] << "," << st.visible[2] << "," << st.visible[3]
          << " " << std::hex << st.flags;
      const QImage part(QString::fromStdString(shot));
      std::remove(shot.c_str());
      // OS units count upwards and image rows downwards, so y is measured from the outline's top.
      // A pane in the top left corner lands at x = 1, y = 25, inside the border and below the
      // title bar.
      const int x = (st.visible[0] - outline[0]) / 2 + 1, y = (outline[3] - st.visible[3]) / 2 + title_bar + 1;
      painter.drawImage(QPoint(x, y), part, QRect(0, 0, (st.visible[2] - st.visible[0]) / 2,
                                                  (st.visible[3] - st.visible[1]) / 2));
      if (h != w->handle) {
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawRect(x, y, (st.visible[2] - st.visible[0]) / 2 - 1, (st.visible[3] - st.visible[1]) / 2 - 1);
      }
    }
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, screen.width() - 1, screen.height() - 1);
    // The painter has to finish before the image it draws on is saved.
    painter.end();
    EXPECT_TRUE(screen.save(QString::fromStdString(dir + "/viewkind_" + std::to_string(kind) + "_" + names[kind] +
                                                   ".png")));
    ASSERT_TRUE(dbwin_close(w, Err()).ok());
  }
}

TEST_F(ViewKinds, ALongStationAndLeafStillShowTheZoomMarkAndCount) {
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(1, nullptr, false, nullptr, nullptr, &w).ok());
  // Both names are filled except for their last byte, which is left for the terminator, so that
  // together they are too long for the title.
  std::memset(w->view->station, 'S', sizeof w->view->station - 1);
  std::memset(w->view->leaf_name, 'L', sizeof w->view->leaf_name - 1);
  w->view->modified = 1;
  // Eleven windows on the same view, with the first, make the 12 in the title. Two digits and the
  // star give the longest ending tested.
  for (int i = 0; i < 11; ++i) {
    DocumentWindow* more = nullptr;
    ASSERT_TRUE(dbwin_create(1, nullptr, false, w->view, nullptr, &more).ok());
  }
  char title[256];
  dbwin_format_title(w, title);
  const std::string t = title;
  EXPECT_LE(t.size(), 255u);
  // Guards the `substr` below, which would throw if the title were shorter than the 15 characters
  // of its ending.
  ASSERT_GE(t.size(), 19u);
  EXPECT_EQ(t.substr(t.size() - 15), " at 100% * (12)");
  // The station keeps its 129 characters and the colon follows at index 129. With the ending's 15
  // characters, a title of 255 leaves at most 255 - 129 - 1 - 15 = 110 for the leaf.
  EXPECT_EQ(t.substr(0, 129), std::string(129, 'S'));  // the leaf gave way first
  EXPECT_EQ(t[129], ':');
  // A short name is left whole; the query kinds mark unsaved records.
  std::strcpy(w->view->station, "");
  std::strcpy(w->view->leaf_name, "Stock");
  w->view_kind = 5;
  // `modified` is still 1 from above, yet no star is expected: in kind 5 the mark follows
  // `pending_changes` instead.
  w->view->pending_changes = 0;
  dbwin_format_title(w, title);
  EXPECT_STREQ(title, "Stock at 100% (12)");
  w->view->pending_changes = 1;
  dbwin_format_title(w, title);
  EXPECT_STREQ(title, "Stock at 100% * (12)");
}

TEST_F(ViewKinds, LayoutsCannotLoseTheirLastOrANameAndNeedTheRightToBeDesigned) {
  const std::string path = make_database("Edges.qb1", false, {{300, "Only", 1}});
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  // The second argument decides how the refusal is told: false gives an error, true succeeds
  // quietly. The layout stays in both cases, as the count shows.
  EXPECT_STREQ(view_delete_layout(w, false).token(), "ErLastLay");
  EXPECT_TRUE(view_delete_layout(w, true).ok());
  EXPECT_EQ(view_layout_count(w->view), 1);
  EXPECT_STREQ(view_rename_layout(w, "").token(), "BadRelNm");
  EXPECT_STREQ(view_rename_layout(w, nullptr).token(), "BadRelNm");
  // Layout design on a layout without the right to modify it.
  ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
  ASSERT_TRUE(view_has_layout(w->view));
  LayoutEntry* e = view_current_layout(w->view);
  // Takes away the right on the entry in memory, to see design refused, and gives it back so that
  // the same call can succeed. Success also marks the view as modified.
  e->mask &= ~kLayoutModifiable;
  EXPECT_STREQ(view_set_layout_mode(w).token(), "BadLay");
  e->mask |= kLayoutModifiable;
  EXPECT_TRUE(view_set_layout_mode(w).ok());
  EXPECT_TRUE(w->view->modified);
  char name[4];
  view_layout_name(w->view, name, sizeof name);
  // The buffer holds four bytes, so \"Only\" is cut to three characters and the terminator.
  EXPECT_STREQ(name, "Onl");
}

TEST_F(ViewKinds, MarginsWiderThanThePageCollapseToTheirMean) {
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(1, nullptr, false, nullptr, nullptr, &w).ok());
  LayoutEntry entry;
  // The view borrows an entry that lives on this test's stack. It is set back to null at the end,
  // because the windows are closed in TearDown, after the entry has gone.
  w->view->default_entry = &entry;
  // The page's width and height, 100000 by 200000. Its margins go into elements 12 to 15 below, in
  // the order left, bottom, right, top.
  entry.page[9] = 100000;
  entry.page[10] = 200000;
  const struct {
    int32_t margins[4];  // left, bottom, right, top
    int32_t flags, scale;
    int32_t printable[4];
  } cases[] = {
      {{10000, 20000, 10000, 20000}, 0, 100, {10000, 20000, 90000, 180000}},
      {{70000, 0, 50000, 0}, 0, 100, {60000, 0, 60000, 200000}},          // 70000 > 50000: their mean
      {{0, 150000, 0, 100000}, 0, 100, {0, 125000, 100000, 125000}},
      {{10000, 10000, 10000, 10000}, 32, 50, {20000, 20000, 80000, 180000}},  // fitted at 50%
      {{10000, 10000, 10000, 10000}, 32, 0, {10000, 10000, 90000, 190000}},   // a scale of 0 is 100%
  };
  for (const auto& c : cases) {
    std::copy(c.margins, c.margins + 4, entry.page + 12);
    // The flags go in element 0 and the scale in element 4. With flag 32 the margins are divided
    // by the scale: 10000 at 50% becomes 20000, so the printable width runs from 20000 to 80000.
    // Without the flag the scale has no effect on them.
    int32_t settings[7] = {c.flags, 0, 0, 0, c.scale, 0, 0};
    int32_t page[4], printable[4], offset = 0;
    view_page_layout_boxes(w->view, settings, page, printable, &offset, nullptr);
    EXPECT_EQ(page[2], 100000);
    EXPECT_EQ(std::vector<int32_t>(printable, printable + 4), std::vector<int32_t>(c.printable, c.printable + 4))
        << c.margins[0] << "," << c.scale;
  }
  // A stored zoom of 0 or below is 100 per cent.
  for (int32_t zoom : {0, -5}) {
    entry.page[16] = zoom;
    // Starts from 50 so that the 100 checked below must have been set by the load.
    w->zoom = 50;
    int32_t mode = 0;
    view_load_window_state(w, &mode);
    EXPECT_EQ(w->zoom, 100);
    EXPECT_DOUBLE_EQ(w->scale, 0.0025);
    EXPECT_EQ(mode, 1);
  }
  w->view->default_entry = nullptr;
}

TEST_F(ViewKinds, HooksScaleDragAndLayoutsByName) {
  const std::string path = make_database("Hooks.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  double scale = 0;
  w->scale = 0.005;
  ASSERT_TRUE(dbwin_window_scale(w, &scale));
  EXPECT_DOUBLE_EQ(scale, 0.005);
  // Kind 7 answers with the scale of 100 per cent whatever the window holds; 0.005 is still stored
  // at this point.
  w->view_kind = 7;
  ASSERT_TRUE(dbwin_window_scale(w, &scale));
  EXPECT_DOUBLE_EQ(scale, 0.0025);
  w->zoom_active = 0;
  // With `zoom_active` at 0 the hook reports that it has no scale to give. The fields are put back
  // afterwards, since the layout checks below use the same window.
  EXPECT_FALSE(dbwin_window_scale(w, &scale));
  w->zoom_active = 100;
  w->view_kind = 1;
  w->scale = 0.0025;
  // A release without a drag shows "ErDrag2" and changes nothing.
  dbwin_drag_hook(w->handle, nullptr);
  ASSERT_EQ(g_boxes.errors.size(), 1u);
  EXPECT_EQ(g_boxes.errors[0], "Drag already released");
  EXPECT_FALSE(dbwin_drag_registered());
  // Layouts by name: an unknown one keeps the window's layout.
  LayoutEntry* before = view_current_layout(w->view);
  Err e = dbwin_set_layout_by_name(w, "Nowhere", "");
  EXPECT_STREQ(e.token(), "ErLy");
  EXPECT_STREQ(e.text(), "Cannot find layout \"Nowhere\"");
  // The failed search must not have moved the window to another layout, so the pointer taken
  // before it still matches.
  EXPECT_EQ(view_current_layout(w->view), before);
  // An empty layout name with an unknown query name gives the query's error, which differs from
  // the one for a layout.
  EXPECT_STREQ(dbwin_set_layout_by_name(w, "", "Missing").token(), "ErQuNm");
  ASSERT_TRUE(dbwin_set_layout_by_name(w, "List", "").ok());
  EXPECT_STREQ(cat_layout_name(view_current_layout(w->view)), "List");
  EXPECT_EQ(w->view_kind, 2);  // the layout's own browse mode
}

TEST_F(ViewKinds, ATemplateOpensUntitledAndCtrlF2ClosesAsking) {
  const std::string path = make_database("Blank.qbt", false, kTwoLayouts, kKindDatabaseTemplate);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  // The view keeps no file name, so the template itself is not taken for the document's file,
  // though the title still shows the template's leaf.
  EXPECT_STREQ(w->view->file_name, "");
  EXPECT_EQ(title(w), "Blank at 100%");
  view_mark_modified(w);
  WimpEvent key;
  key.word[0] = wimp::kKeyPressed;
  key.word[1] = w->handle;
  // The key code for Ctrl-F2: 0x182 for F2 and 0x20 more for Ctrl make 0x1A2, or 418.
  key.word[7] = 418;
  int claimed = 0;
  g_boxes.answer = 1;  // close without saving
  EXPECT_TRUE(dbwin_window_events(&key, w, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(g_boxes.questions.size(), 1u);
  EXPECT_EQ(dbwin_first(), nullptr);
}

TEST_F(ViewKinds, ASecondWindowOnTheFileSharesTheLayoutsInDesign) {
  const std::string path = make_database("Second.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
  w->zoom = 200;
  w->scale = 0.005;
  ASSERT_TRUE(view_store_window_state(w).ok());  // the layout keeps its zoom
  DocumentWindow* n = nullptr;
  // The fourth argument asks for a new window. With true, `n` comes back as another window with a
  // view of its own that shares the layouts; the later call passes false and gets the same window
  // back in another kind.
  Err e = dbwin_open_in_place(w, 0, -1, true, true, &n);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n->view, w->view);
  EXPECT_EQ(n->view_kind, 0);
  EXPECT_TRUE(view_same_layouts(n->view, w->view));
  EXPECT_EQ(n->zoom, 200);
  EXPECT_EQ(title(n), "Second at 200% * (2)");  // the zoom changed the layout; both windows say so
  EXPECT_EQ(title(w), "Second at 200% * (2)");
  // In place: the records kind of the same window.
  DocumentWindow* same = nullptr;
  ASSERT_TRUE(dbwin_open_in_place(n, 2, 2, false, true, &same).ok());
  EXPECT_EQ(same, n);
  EXPECT_EQ(n->view_kind, 2);
}

TEST_F(ViewKinds, LeavingLayoutDesignAsksAboutAModifiedLayout) {
  const std::string path = make_database("Leave.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
  // Unmodified: straight back to the browse mode.
  ASSERT_TRUE(dbwin_leave_design(w).ok());
  EXPECT_EQ(w->view_kind, 1);
  EXPECT_TRUE(g_boxes.questions.empty());
  ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
  view_mark_modified(w);
  // Cancelling keeps the window in layout design with its changes. The next attempt answers 0,
  // which goes through the save box before the kind changes.
  g_boxes.answer = -1;
  EXPECT_TRUE(dbwin_leave_design(w).is_status());
  EXPECT_EQ(w->view_kind, 0);
  static int saves;  // read by the save box below; counted afresh for each run
  // The variable keeps its value if the test is repeated in one process, so it is reset before the
  // hook can count.
  saves = 0;
  switch_calls().save_box = [](DocumentWindow*) {
    ++saves;
    return Err();
  };
  g_boxes.answer = 0;
  ASSERT_TRUE(dbwin_leave_design(w).ok());
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(w->view_kind, 1);
  // One question for the cancelled attempt and one for the saved one; leaving the unmodified
  // layout added none.
  EXPECT_EQ(g_boxes.questions.size(), 2u);
}

TEST_F(ViewKinds, AChangedLayoutMarksTheTitle) {
  const std::string path = make_database("Marked.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  // A designer's change in layout design (outside entry mode).
  ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
  dbwin_change_flags(w->view->first_chain, 0, 0x484);
  ASSERT_TRUE(layout_object_mark_changed(w->view->first_chain, uint32_t(w->handle)).ok());
  EXPECT_EQ(title(w), "Marked at 100% *");
  // In a query kind the record set's changes mark it instead.
  ASSERT_TRUE(dbwin_switch_show(w, 5).ok());
  // Clears the star left from layout design. The one checked at the end can then come only from
  // the change made in the search kind.
  w->view->modified = 0;
  ASSERT_TRUE(dbwin_titles_refresh(w->view).ok());
  EXPECT_EQ(title(w), "Marked at 100%");
  dbwin_change_flags(w->view->first_chain, 0, 0x484);
  ASSERT_TRUE(layout_object_mark_changed(w->view->first_chain, uint32_t(w->handle)).ok());
  EXPECT_EQ(title(w), "Marked at 100% *");
}



// Takes the handle from `w->panes` at each call, since a switch makes the window's panes again.
// The four bytes from 16 on form the flags with the lowest first: a byte 18 of 0x40 gives
// 0x400000, which is bit 22, shaded.
uint32_t tool_flags(DocumentWindow* w, int32_t icon) {
  uint8_t block[32] = {};
  EXPECT_TRUE(wimp_get_icon_state(w->panes[kPaneToolbox].pane, icon, block).ok());
  return uint32_t(block[16]) | uint32_t(block[17]) << 8 | uint32_t(block[18]) << 16 | uint32_t(block[19]) << 24;
}

// Goes straight to the toolbox handler without the event queue. In `buttons`, 4 is Select and 1 is
// Adjust. The caller's `claimed` is not cleared here, so a test that checks it sets it to 0 first.
Err tool_click(DocumentWindow* w, int32_t icon, int32_t buttons, int* claimed) {
  WimpEvent e{};
  e.word[0] = wimp::kMouseClick;
  e.word[3] = buttons;
  e.word[5] = icon;
  e.word[6] = int32_t(w->panes[kPaneToolbox].pane);
  return dbwin_toolbox_events(&e, w, claimed);
}


// Icon 6 is the one that depends on the query: kinds 0 and 3 lead to the sort window (4), kinds 4
// and 5 to the update window (6). Icons that do not switch give -1.
TEST_F(ViewKinds, ToolboxSwitchIconsNameTheirWindows) {
  struct Case {
    int32_t icon, query_kind, view_kind;
  } cases[] = {{6, 0, 4}, {6, 3, 4}, {6, 4, 6}, {6, 5, 6}, {8, 4, 5}, {10, 0, 8}, {12, 0, 7},
               {0, 0, -1}, {7, 0, -1}, {14, 0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(dbwin_toolbox_target_kind(c.icon, c.query_kind), c.view_kind) << c.icon << " " << c.query_kind;
}

TEST_F(ViewKinds, ToolboxShowsTheQueryAndSwitchesBetweenItsWindows) {
  const std::string path = make_database("Toolbox.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 5).ok());
  ASSERT_NE(w->panes[kPaneToolbox].pane, 0);
  CatalogueItem q;
  ASSERT_TRUE(cat_item_set_name(&q, "Adults").ok());
  q.kind = 4;  // an update query
  // The window borrows the query from this test's stack, so the pointer is set to null before the
  // test ends. A change to the query shows after `dbwin_toolbox_icons` or a switch runs.
  w->current_item = &q;
  ASSERT_TRUE(dbwin_toolbox_icons(w).ok());
  const WindowHandle tool = w->panes[kPaneToolbox].pane;
  EXPECT_STREQ(wimp_get_icon_text(tool, 1), "Adults");
  EXPECT_STREQ(wimp_get_icon_text(tool, 6), "Update");
  EXPECT_FALSE(tool_flags(w, 4) & wimp::kIconShaded);
  // The lit icon follows the window's view kind, not the query's: the search window is open, so
  // icon 8 is lit although the query is an update.
  EXPECT_TRUE(tool_flags(w, 8) & wimp::kIconSelected);
  EXPECT_FALSE(tool_flags(w, 10) & wimp::kIconSelected);
  // No part filled in: no ticks, and no sort shades the subset option.
  for (int32_t icon : {7, 9, 11, 13}) EXPECT_FALSE(tool_flags(w, icon) & wimp::kIconSprite) << icon;
  EXPECT_TRUE(tool_flags(w, 14) & wimp::kIconShaded);
  // A pattern typed for a field ticks the search part (icon 9) alone.
  ASSERT_TRUE(cat_stream_add_text(&q, 0, 7, "Name", 0xFFF, "Smith", 5).ok());
  ASSERT_TRUE(dbwin_toolbox_icons(w).ok());
  EXPECT_TRUE(tool_flags(w, 9) & wimp::kIconSprite);
  for (int32_t icon : {7, 11, 13}) EXPECT_FALSE(tool_flags(w, icon) & wimp::kIconSprite) << icon;
  ASSERT_TRUE(cat_stream_drop_text(&q, 0).ok());
  ASSERT_TRUE(dbwin_toolbox_icons(w).ok());
  EXPECT_FALSE(tool_flags(w, 9) & wimp::kIconSprite);

  // Select on icon 6 of an update query opens the update window, lit.
  int claimed = 0;
  ASSERT_TRUE(tool_click(w, 6, 4, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  ASSERT_TRUE(dbwin_is_window(w));
  // Kind 6 because `q.kind` is 4. The window must also have survived the switch started by its own
  // toolbox, which is checked before `w` is read.
  EXPECT_EQ(w->view_kind, 6);
  EXPECT_TRUE(tool_flags(w, 6) & wimp::kIconSelected);
  EXPECT_FALSE(tool_flags(w, 8) & wimp::kIconSelected);
  // Adjust is not a switch.
  claimed = 0;
  ASSERT_TRUE(tool_click(w, 12, 1, &claimed).ok());
  EXPECT_EQ(claimed, 0);
  EXPECT_EQ(w->view_kind, 6);

  // A sort query: icon 6 reads "Sort" and opens the sort window; its sort
  // ticks icon 7 and makes the subset option available.
  q.kind = 1;
  // The unique setting alone counts as a sort: it is enough to tick icon 7 and to free the subset
  // option, with no sort field added.
  cat_item_set_unique(&q, true);
  ASSERT_TRUE(tool_click(w, 6, 4, &claimed).ok());
  EXPECT_EQ(w->view_kind, 4);
  EXPECT_STREQ(wimp_get_icon_text(w->panes[kPaneToolbox].pane, 6), "Sort");
  EXPECT_TRUE(tool_flags(w, 6) & wimp::kIconSelected);
  EXPECT_TRUE(tool_flags(w, 7) & wimp::kIconSprite);
  EXPECT_FALSE(tool_flags(w, 9) & wimp::kIconSprite);
  EXPECT_FALSE(tool_flags(w, 14) & wimp::kIconShaded);
  EXPECT_TRUE(tool_flags(w, 14) & wimp::kIconSelected);  // bit 2 is one of the subset bits

  // Icons 8, 10 and 12 lead to the search, tables and SQL windows.
  for (auto [icon, kind] : {std::pair{8, 5}, {10, 8}, {12, 7}}) {
    // Each click starts in the window that the previous one opened, so this also checks that the
    // rebuilt toolbox still switches.
    ASSERT_TRUE(tool_click(w, icon, 4, &claimed).ok());
    EXPECT_EQ(w->view_kind, kind);
    EXPECT_TRUE(tool_flags(w, icon) & wimp::kIconSelected) << icon;
  }

  // Emptying the name shades "Save as" on the next null event.
  ASSERT_TRUE(window_set_icon_text(w->panes[kPaneToolbox].pane, 1, "").ok());
  // The name's icon is changed without any event, so the toolbox notices it when it next handles a
  // null event.
  WimpEvent idle{};
  idle.word[0] = wimp::kNull;
  ASSERT_TRUE(dbwin_toolbox_events(&idle, w, &claimed).ok());
  EXPECT_TRUE(tool_flags(w, 4) & wimp::kIconShaded);
  // A help request is taken (its answer has no text).
  WimpEvent help{};
  help.word[0] = wimp::kUserMessageRecorded;
  help.word[5] = 1282;
  claimed = 0;
  ASSERT_TRUE(dbwin_toolbox_events(&help, w, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  w->current_item = nullptr;
}

// The windows' templates hold the icons the record windows and the query
// toolbox work with: the record window's status and navigation icons with
// the record slider on icon 13, and the toolbox's fifteen (the ticks on
// its part icons are ToolboxShowsTheQueryAndSwitchesBetweenItsWindows').
TEST_F(ViewKinds, TheTemplatesHoldTheRecordAndToolboxIcons) {
  const std::string path = make_database("TemplateIcons.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  const auto exists = [](WindowHandle h, int32_t icon) {
    uint8_t block[32];
    // Asking for an icon that does not exist also succeeds but writes nothing. The block is filled
    // with 0xA5 beforehand, and any byte that has changed shows that the icon is there.
    std::memset(block, 0xA5, sizeof block);
    EXPECT_TRUE(wimp_get_icon_state(h, icon, block).ok());
    return std::any_of(block, block + 32, [](uint8_t b) { return b != 0xA5; });
  };
  for (const int32_t icon : {1, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15}) EXPECT_TRUE(exists(w->handle, icon)) << icon;
  EXPECT_EQ(w->record_slider.icon, 13);
  EXPECT_EQ(w->record_slider.window, w->handle);
  // The record window has no toolbox, so the window is switched to the sort kind to get one.
  ASSERT_TRUE(dbwin_switch_show(w, 4).ok());
  for (int32_t icon = 0; icon <= 14; ++icon) EXPECT_TRUE(exists(w->panes[kPaneToolbox].pane, icon)) << icon;
}

TEST_F(ViewKinds, APictureOfTheQueryToolbox) {
  const std::string path = make_database("ToolboxPicture.qb1", false, kTwoLayouts);
  DocumentWindow* w = open(path);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbwin_switch_show(w, 4).ok());
  CatalogueItem q;
  ASSERT_TRUE(cat_item_set_name(&q, "Adults by age").ok());
  q.kind = 1;
  // Gives the picture a ticked sort part and an available subset option, beside the lit icon 6 of
  // the sort window.
  cat_item_set_unique(&q, true);
  w->current_item = &q;
  ASSERT_TRUE(dbwin_toolbox_icons(w).ok());
  EXPECT_TRUE(tool_flags(w, 6) & wimp::kIconSelected);
  EXPECT_TRUE(tool_flags(w, 7) & wimp::kIconSprite);
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w, asked, false).ok());
  // The redraws the icon changes and the opening asked for.
  for (int i = 0; i < 100; ++i) {
    WimpEvent e;
    // A result of 0 means that nothing is waiting. The limit of 100 rounds ends the loop even if
    // handling an event keeps queueing others.
    if (wimp_poll(0, &e) == 0) break;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
  }
  QApplication::processEvents();
  HostWindow* host = window_host(w->panes[kPaneToolbox].pane);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/viewkind_toolbox.png").c_str()));
  // The query is destroyed at the end of this test, before TearDown closes the window that points
  // to it.
  w->current_item = nullptr;
}

}  // namespace QB_FILE_NS
