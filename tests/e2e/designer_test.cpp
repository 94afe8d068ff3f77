// Building a form by hand in layout design: the tool column, clicks, drags
// and keys only.  A Text field and a label are placed, the field is moved by
// a drag and by arrow keys, resized by a handle and made bold, the label is
// typed; the database is saved, and the layout read back from the file
// through the engine holds all of it.
#include <gtest/gtest.h>

#include <array>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_chain.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_pages.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "e2e/harness.h"
#include "platform/image_surface.h"
#include "platform/qt/host_window_qt.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "shell/app/main_frame.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "render/fonts/textstyle.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Work-area points of the tool column (the template's icon boxes, rulers
// off): the middle of each tool.
struct Tool {
  int32_t x, y;
};
constexpr Tool kSelectTool{-266, -26}, kLabelTool{-142, -26}, kTextTool{-266, -106};

constexpr int32_t kTypeText = 1;
constexpr int32_t kTwoCm = 56693;  // millipoints
constexpr int32_t kArrowStep = 800;

// A frame as the test sees it: the layout box (millipoints), its text, its
// field's type and name, its style flags.
struct Seen {
  int32_t box[4] = {};
  std::string text;
  int32_t field_type = -1;
  std::string field_name;
  uint32_t style_flags = 0;
  std::string font;  // the style's font name ("\\FTrinity.Bold"...)
  bool selected = false;
  int32_t align = -1;
  bool bold() const { return font.find("Bold") != std::string::npos; }
};

std::vector<Seen> frames_of(WindowRecord* chain) {
  std::vector<Seen> out;
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) {
    Seen s;
    std::copy(o->box, o->box + 4, s.box);
    if (o->frame) {
      s.text = o->frame->text;
      s.style_flags = o->frame->style.flags;
      if (const char* name = o->frame->style.name()) s.font = name;
      s.align = o->frame->style.align;
    }
    if (o->field) {
      s.field_type = o->field->type;
      const char* name = field_name(o->field);
      s.field_name = name ? name : "";
    } else if (!o->field_name.empty()) {
      s.field_name = o->field_name;
    }
    s.selected = (o->flags & kObjSelected) != 0;
    out.push_back(s);
  }
  return out;
}

// The frames of the layout the active window designs.
std::vector<Seen> shown_frames(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
    return chain ? frames_of(chain) : std::vector<Seen>{};
  });
}

// The Text field's frame (nullopt: none); read from a file, a frame is
// bound by its field's stored name.
std::optional<Seen> field_frame(const std::vector<Seen>& frames) {
  for (const Seen& s : frames)
    if (s.field_type == kTypeText || (s.field_type < 0 && !s.field_name.empty())) return s;
  return std::nullopt;
}

bool has_label(const std::vector<Seen>& frames, const std::string& text) {
  for (const Seen& s : frames)
    if (s.field_type < 0 && s.field_name.empty() && s.text == text) return true;
  return false;
}

bool has_text(const std::vector<Seen>& frames, const std::string& text) {
  for (const Seen& s : frames)
    if (s.text == text) return true;
  return false;
}

// A layout box in work-area OS units of the active window.
std::vector<int32_t> work_box(e2e::Driver& d, const int32_t box[4]) {
  const std::vector<int32_t> layout(box, box + 4);
  return d.on_main([layout] {
    DocumentWindow* w = e2e::active_window();
    WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
    std::vector<int32_t> out(4, 0);
    WindowState st;
    int32_t screen[4];
    if (!chain || wimp_get_window_state(w->handle, &st) ||
        layout_box_to_screen(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : 0.0025, layout.data(), screen))
      return out;
    const int32_t ox = st.visible[0] - st.scroll_x, oy = st.visible[3] - st.scroll_y;
    out = {screen[0] - ox, screen[1] - oy, screen[2] - ox, screen[3] - oy};
    return out;
  });
}

// The first layout of a database file, read through the engine.
std::vector<Seen> stored_frames(const std::string& file) {
  std::vector<Seen> out;
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, file.c_str(), kKindAny)) return out;
  if (dbfile_ensure_loaded(h, false).ok())
    if (LayoutEntry* entry = h->catalogue->layouts) {
      int32_t grid[10];
      if (cat_layout_open_chain(entry, grid, 0).ok() && entry->chain)
        out = frames_of(static_cast<WindowRecord*>(entry->chain));
    }
  dbfile_close(h, Err()).ignore();
  return out;
}

// Pixels of the main window that a fresh paint of the design changes:
// marks left behind by a drag or a move (outlines drawn with exclusive-or
// and never taken away) show as such pixels.  Both pictures are kept
// under the test's folder, `leaf` and "fresh_" + `leaf`.
int leftover_pixels(e2e::Driver& d, const std::string& leaf) {
  d.settle();
  const std::string shown = d.snapshot(leaf);
  d.on_main([] {
    if (DocumentWindow* w = e2e::active_window()) wimp_force_redraw(w->handle, nullptr).ignore();
    return 0;
  });
  d.settle();
  const std::string fresh = d.snapshot("fresh_" + leaf);
  const QImage a(QString::fromStdString(shown)), b(QString::fromStdString(fresh));
  if (a.size() != b.size() || a.isNull()) return -1;
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
  return differ;
}

// A new blank database from the start-up box, its layout in design: the
// design window's handle.
WindowHandle design_blank_database(e2e::Driver& d) {
  d.wait_dialogue("Quillbase");
  d.press("Blank database");
  d.press("OK");
  d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
  d.menu("View > Edit layout");
  d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
  d.settle();
  return d.on_main([] { return e2e::active_handle(); });
}

// The Text tool, then a click on the page at (x, y): a new field is placed
// there, its caption's caret waiting for its name.
void place_new_field(e2e::Driver& d, WindowHandle h, int32_t x, int32_t y) {
  d.click_window(h, kTextTool.x, kTextTool.y);
  d.click_window(h, x, y);
  d.wait_until("the new field", [] {
    DocumentWindow* w = e2e::active_window();
    WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
    return chain && field_frame(frames_of(chain)).has_value();
  });
}

// The design saved under a name of its own (the database is untitled).
void save_as(e2e::Driver& d, const std::string& file) {
  d.menu("File > Save layout");
  d.wait_dialogue("Save");
  d.answer_file_dialogue(file);
  d.wait_until("the file", [&] {
    std::error_code e;
    return std::filesystem::file_size(file, e) > 0 && !e;
  });
  d.settle();
}

TEST(Designer, AFormBuiltByHandIsSavedAndReadBack) {
  e2e::Session s("designer_form");
  const std::string file = s.path("Form.qb1");
  Seen placed, moved;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);

    // The Text tool, then a click on the page: a Text field and its caption.
    d.click_window(h, kTextTool.x, kTextTool.y);
    d.click_window(h, 900, -240);
    d.wait_until("the new field", [&] {
      DocumentWindow* w = e2e::active_window();
      for (LayoutObject* o = w ? objlist_first(dbwin_shown_chain(w)) : nullptr; o; o = objlist_next(o))
        if (o->field && o->field->type == kTypeText) return true;
      return false;
    });
    // Its caption's text is selected: typing replaces it.
    d.type("Surname");
    d.settle();
    EXPECT_TRUE(has_text(shown_frames(d), "Surname")) << "the caption takes the typing";
    d.snapshot("designer_placed.png");
    std::optional<Seen> f = field_frame(shown_frames(d));
    ASSERT_TRUE(f);
    placed = *f;

    // The Select tool; a click selects the field, a drag moves it 2 cm right.
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    std::vector<int32_t> wb = work_box(d, placed.box);
    const int32_t cx = (wb[0] + wb[2]) / 2, cy = (wb[1] + wb[3]) / 2;
    d.click_window(h, cx, cy);
    EXPECT_TRUE(field_frame(shown_frames(d))->selected);
    const int32_t two_cm_os = kTwoCm / 400 + 1;
    d.drag_window(h, cx, cy, cx + two_cm_os, cy);
    d.settle();
    f = field_frame(shown_frames(d));
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->box[0] - placed.box[0], kTwoCm, 2 * 2835) << "moved about 2 cm (snapped to the grid)";
    EXPECT_EQ(f->box[1], placed.box[1]);
    EXPECT_EQ(leftover_pixels(d, "designer_dragged.png"), 0) << "the drag leaves no marks behind";

    // Five steps right by the arrow key: exactly 5 x 800 millipoints.
    ASSERT_TRUE(f);
    const Seen before_keys = *f;
    for (int i = 0; i < 5; ++i) d.key(Qt::Key_Right);
    d.settle();
    f = field_frame(shown_frames(d));
    EXPECT_EQ(f->box[0], before_keys.box[0] + 5 * kArrowStep);
    EXPECT_EQ(f->box[2], before_keys.box[2] + 5 * kArrowStep);

    // Its right-hand handle dragged 2 cm further right makes it wider.
    const Seen before_resize = *f;
    wb = work_box(d, f->box);
    const int32_t hx = wb[2] + 2, hy = (wb[1] + wb[3]) / 2;
    d.drag_window(h, hx, hy, hx + two_cm_os, hy);
    d.settle();
    f = field_frame(shown_frames(d));
    EXPECT_EQ(f->box[0], before_resize.box[0]);
    EXPECT_NEAR(f->box[2] - f->box[0], before_resize.box[2] - before_resize.box[0] + kTwoCm, 2 * 2835);
    EXPECT_EQ(leftover_pixels(d, "designer_resized.png"), 0) << "the resize leaves no marks behind";

    // Ctrl-B makes the selected frame bold.
    d.key(Qt::Key_B, Qt::ControlModifier);
    d.settle();
    EXPECT_TRUE(field_frame(shown_frames(d))->bold()) << field_frame(shown_frames(d))->font;
    moved = *field_frame(shown_frames(d));

    // The Label tool: a click on empty space makes a label that takes the
    // typing; a click elsewhere leaves it.
    d.click_window(h, kLabelTool.x, kLabelTool.y);
    d.click_window(h, 700, -600);
    d.type("My label");
    d.click_window(h, 1000, -900);
    d.settle();
    EXPECT_TRUE(has_label(shown_frames(d), "My label"));
    EXPECT_FALSE(d.on_main([] { return (dbwin_shown_chain(e2e::active_window())->flags & 0x8) != 0; }))
        << "the click beside the label left text editing";
    d.snapshot("designer_label.png");

    // Saved under a name of its own.
    save_as(d, file);
  });
  EXPECT_EQ(status, 0);

  // Read back through the engine: the field, its place, width and style,
  // and the label's text.
  const std::vector<Seen> stored = stored_frames(file);
  const std::optional<Seen> f = field_frame(stored);
  ASSERT_TRUE(f) << "the Text field is in the stored layout";
  EXPECT_EQ(f->box[0], moved.box[0]);
  EXPECT_EQ(f->box[2], moved.box[2]);
  EXPECT_EQ(f->box[1], moved.box[1]);
  EXPECT_TRUE(f->bold()) << f->font;
  EXPECT_TRUE(has_label(stored, "My label")) << "the label is stored with its text";
  EXPECT_TRUE(has_text(stored, "Surname")) << "the caption is stored as typed";
  EXPECT_NE(e2e::records_of(file, "Table1").find("Surname"), std::string::npos)
      << "the table is stored with the new field, named by the caption typed over it: " << e2e::qbtool("catalogue '" + file + "'").out;
}

// A field placed in the window just saved for the first time joins the
// same table, and the next save keeps both.
TEST(Designer, AFieldPlacedAfterTheFirstSaveIsKeptByTheNext) {
  e2e::Session s("designer_second_field");
  const std::string file = s.path("Second.qb1");
  std::string said;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    const auto text_fields = [] {
      int n = 0;
      DocumentWindow* w = e2e::active_window();
      for (LayoutObject* o = w ? objlist_first(dbwin_shown_chain(w)) : nullptr; o; o = objlist_next(o))
        if (o->field && o->field->type == kTypeText) ++n;
      return n;
    };
    d.click_window(h, kTextTool.x, kTextTool.y);
    d.click_window(h, 900, -240);
    d.wait_until("the first field", [&] { return text_fields() == 1; });
    save_as(d, file);

    // The window saved under its new name may be another window.
    if (d.on_main([] { return e2e::active_view_kind(); }) != 0) d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle saved = d.on_main([] { return e2e::active_handle(); });
    d.click_window(saved, kTextTool.x, kTextTool.y);
    d.click_window(saved, 900, -700);
    d.settle();
    if (d.on_main([] { return e2e::front_dialogue() != nullptr; })) {
      said = d.dialogue_text();
      return;
    }
    d.wait_until("the second field", [&] { return text_fields() == 2; });
    d.menu("File > Save layout");
    d.settle();
  });
  EXPECT_EQ(said, "") << "placing the second field was refused";
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, "Table1");
  EXPECT_NE(records.find("FieldName_1"), std::string::npos) << e2e::qbtool("catalogue '" + file + "'").out;
  EXPECT_NE(records.find("FieldName_2"), std::string::npos) << e2e::qbtool("catalogue '" + file + "'").out;
}

// The fields of a layout's frames in tab order (bound frames only).
std::vector<std::string> tab_order_of(WindowRecord* chain) {
  std::vector<std::string> out;
  for (LayoutObject* o = objlist_first_b(chain); o; o = objlist_next_b(o)) {
    const char* name = o->field ? field_name(o->field) : nullptr;
    if (name)
      out.push_back(name);
    else if (!o->field_name.empty())
      out.push_back(o->field_name);
  }
  return out;
}

std::vector<std::string> stored_tab_order(const std::string& file) {
  std::vector<std::string> out;
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, file.c_str(), kKindAny)) return out;
  if (dbfile_ensure_loaded(h, false).ok())
    if (LayoutEntry* entry = h->catalogue->layouts) {
      int32_t grid[10];
      if (cat_layout_open_chain(entry, grid, 0).ok() && entry->chain)
        out = tab_order_of(static_cast<WindowRecord*>(entry->chain));
    }
  dbfile_close(h, Err()).ignore();
  return out;
}

// The frame bound to a field, as the active window shows it.
std::optional<Seen> frame_of(const std::vector<Seen>& frames, const std::string& field) {
  for (const Seen& s : frames)
    if (s.field_name == field) return s;
  return std::nullopt;
}

// Two Text fields; the second is made italic and centred from the Style
// menu and put first in the tab order from Fields > Tab order; the saved
// layout has both.
TEST(Designer, StyleAndTabOrderFromTheBarAreSaved) {
  e2e::Session s("designer_style_tabs");
  const std::string file = s.path("Tabs.qb1");
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    for (int32_t y : {-240, -520}) {
      d.click_window(h, kTextTool.x, kTextTool.y);
      d.click_window(h, 900, y);
      d.settle();
    }
    const std::vector<Seen> placed = shown_frames(d);
    const std::optional<Seen> second = frame_of(placed, "FieldName_2");
    ASSERT_TRUE(second && frame_of(placed, "FieldName_1"));
    EXPECT_EQ(d.on_main([] { return tab_order_of(dbwin_shown_chain(e2e::active_window())); }),
              (std::vector<std::string>{"FieldName_1", "FieldName_2"}));

    // The second field selected with the Select tool.
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    const std::vector<int32_t> wb = work_box(d, second->box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    ASSERT_TRUE(frame_of(shown_frames(d), "FieldName_2")->selected);
    ASSERT_FALSE(frame_of(shown_frames(d), "FieldName_1")->selected);

    d.menu("Style > Italic");
    d.menu("Style > Alignment > Centre");
    d.settle();
    EXPECT_NE(frame_of(shown_frames(d), "FieldName_2")->font.find("Italic"), std::string::npos);

    // First in the tab order: place 0.
    d.menu("Fields > Tab order...");
    d.wait_dialogue("Tab order");
    EXPECT_NE(d.dialogue_text().find("Position"), std::string::npos) << "the box says what it asks for";
    d.fill("1210", "0");
    d.press("OK");
    d.settle();
    EXPECT_EQ(d.on_main([] { return tab_order_of(dbwin_shown_chain(e2e::active_window())); }),
              (std::vector<std::string>{"FieldName_2", "FieldName_1"}));
    d.snapshot("designer_style_tabs.png");
    save_as(d, file);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stored_tab_order(file), (std::vector<std::string>{"FieldName_2", "FieldName_1"}));
  const std::vector<Seen> stored = stored_frames(file);
  const std::optional<Seen> second = frame_of(stored, "FieldName_2"), first = frame_of(stored, "FieldName_1");
  ASSERT_TRUE(second && first);
  EXPECT_NE(second->font.find("Italic"), std::string::npos) << second->font;
  EXPECT_EQ(first->font.find("Italic"), std::string::npos) << first->font;
  EXPECT_EQ(second->align, 1);
  EXPECT_NE(first->align, 1);
}

// A form read back from a file still takes new frames anywhere on its page: a label placed well below the last
// frame lands where it was placed, not pushed up into the frames' box.
TEST(Designer, AStoredFormTakesALabelBelowItsFrames) {
  e2e::Session s("designer_stored_page");
  const std::string file = s.path("Page.qb1");
  const int status = s.run({}, [&](e2e::Driver& d) {
    WindowHandle h = design_blank_database(d);
    d.click_window(h, kTextTool.x, kTextTool.y);
    d.click_window(h, 900, -240);
    d.settle();
    save_as(d, file);
    // Closed with its close box (in the bar's corner while the window is
    // maximised, else on its title bar), and opened again from the File
    // menu.
    const bool maximised = d.on_main([] {
      QMdiSubWindow* w = main_frame()->mdi()->activeSubWindow();
      return w && w->isMaximized();
    });
    if (maximised) {
      auto corner = [] { return main_frame()->menuBar()->cornerWidget(Qt::TopRightCorner); };
      const QSize size = d.on_main([&] { return corner() ? corner()->size() : QSize(); });
      ASSERT_TRUE(size.isValid()) << "no window controls on the bar";
      d.click(corner, QPoint(size.width() - size.height() / 2 - 1, size.height() / 2));
    } else {
      auto frame = [] { return static_cast<QWidget*>(main_frame()->mdi()->activeSubWindow()); };
      const int width = d.on_main([&] { return frame() ? frame()->width() : 0; });
      ASSERT_GT(width, 0) << "no active window";
      d.click(frame, QPoint(width - 12, 10));
    }
    d.wait_until("no database window", [] { return e2e::document_windows() == 0; });
    d.menu("File > Open...");
    d.answer_file_dialogue(file);
    d.wait_until("the file's window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    h = d.on_main([] { return e2e::active_handle(); });
    // A label placed well below the last frame.
    d.click_window(h, kLabelTool.x, kLabelTool.y);
    d.click_window(h, 700, -1000);
    d.type("Low");
    d.click_window(h, 1000, -300);
    d.settle();
    std::optional<Seen> low;
    for (const Seen& f : shown_frames(d))
      if (f.text == "Low") low = f;
    ASSERT_TRUE(low) << "the label is made; " << d.dialogue_title() << ": " << d.dialogue_text();
    const std::vector<int32_t> lb = work_box(d, low->box);
    EXPECT_NEAR(lb[3], -1000, 60) << "the label's top where the click was";
    d.snapshot("designer_stored_page.png");
  });
  EXPECT_EQ(status, 0);
}

// Whether the design window shows its rulers (both ruler panes open).
bool rulers_shown(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    return w && w->panes[kPaneHRuler].opened && w->panes[kPaneVRuler].opened;
  });
}

// The program's visible top-level windows: a ruler that is a window of its
// own adds one.
int top_level_windows(e2e::Driver& d) {
  return d.on_main([] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() && w->isWindow() && !w->isHidden();
    return n;
  });
}

// The "Page rulers" choice, reached from the design window's own File
// menu, puts the rulers into the design window and takes them away again.
TEST(Designer, TheRulersFollowThePageRulersChoice) {
  e2e::Session s("designer_rulers");
  const int status = s.run({}, [&](e2e::Driver& d) {
    design_blank_database(d);
    EXPECT_FALSE(rulers_shown(d)) << "no rulers by default";
    const int windows = top_level_windows(d);
    for (bool on : {true, false}) {
      d.menu("File > Choices...");
      d.wait_dialogue("Choices");
      d.press_control("1125");
      d.press("Set");
      d.wait_until(on ? "the rulers" : "no rulers", [&] {
        DocumentWindow* w = e2e::active_window();
        return w && (w->panes[kPaneHRuler].opened != 0) == on;
      });
      d.settle();
      EXPECT_EQ(rulers_shown(d), on);
      if (d.dialogue_open()) d.press("Cancel");
      d.settle();
      EXPECT_EQ(top_level_windows(d), windows) << "the rulers are inside the design window";
      if (on) d.snapshot("designer_rulers.png");
    }
  });
  EXPECT_EQ(status, 0);
}

// The report sections of the layout the active window designs, highest
// first: kind index, height, and the work-area y of the divider under it.
struct SeenSection {
  int kind = -1;
  int32_t height = 0;
  int32_t divider_y = 0;
};

std::vector<SeenSection> sections_of_chain(WindowRecord* head, DocumentWindow* w) {
  std::vector<SeenSection> out;
  for (WindowRecord* r = head; r; r = r->next) {
    SeenSection s;
    s.kind = section_kind_index(r->flags);
    s.height = section_height(r);
    if (w) {
      WindowState st;
      int32_t screen[4];
      const int32_t box[4] = {r->box[0], r->box[1], r->box[0], r->box[1]};
      if (!wimp_get_window_state(w->handle, &st) &&
          !layout_box_to_screen(r, uint32_t(w->handle), w->scale > 0 ? w->scale : 0.0025, box, screen))
        s.divider_y = screen[1] - (st.visible[3] - st.scroll_y);
    }
    out.push_back(s);
  }
  return out;
}

// The sections of the layout the active window shows, read on the main
// thread.
std::vector<SeenSection> shown_sections(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    return sections_of_chain(section_head(dbwin_shown_chain(w)), w);
  });
}

// (The pointer is into `sections`: keep the vector while it is used.)
const SeenSection* of_kind(const std::vector<SeenSection>& sections, int kind) {
  for (const SeenSection& s : sections)
    if (s.kind == kind) return &s;
  return nullptr;
}

// The texts of the section bands beside the page, top first.
std::vector<std::string> band_texts(e2e::Driver& d) {
  return d.on_main([] {
    std::vector<std::string> out;
    DocumentWindow* w = e2e::active_window();
    for (LabelBand* b = w ? w->section_column.items : nullptr; b; b = b->next) out.push_back(b->text ? b->text : "");
    return out;
  });
}

TEST(Designer, AReportSectionShowsItsBandAndADraggedDividerSetsItsHeightInTheFile) {
  e2e::Session s("designer_sections");
  const std::string file = s.path("Report.qb1");
  int32_t dragged_height = 0;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);

    // A report header: its band and the body's stand beside the page.
    d.menu("Page > Parts > Report header");
    d.wait_until("the page header", [] {
      DocumentWindow* w = e2e::active_window();
      return w && of_kind(sections_of_chain(section_head(dbwin_shown_chain(w)), w), kKindHeader) != nullptr;
    });
    d.settle();
    EXPECT_EQ(band_texts(d), (std::vector<std::string>{"Header", "Body"}));
    EXPECT_TRUE(d.on_main([] {
      for (LabelBand* b = e2e::active_window()->section_column.items; b; b = b->next)
        if (b->size <= 0) return false;
      return true;
    })) << "every band is tall enough to show its name";
    d.snapshot("designer_sections.png");

    // The divider under the header dragged 1 cm down: the section is
    // taller by about as much (the grid snaps it).
    auto sections = [&] { return shown_sections(d); };
    const std::vector<SeenSection> all_before = sections();
    ASSERT_NE(of_kind(all_before, kKindHeader), nullptr);
    const SeenSection before = *of_kind(all_before, kKindHeader);
    d.drag_window(h, 1200, before.divider_y - 1, 1200, before.divider_y - 1 - 71);
    d.settle();
    const std::vector<SeenSection> all_after = sections();
    ASSERT_NE(of_kind(all_after, kKindHeader), nullptr);
    const SeenSection after = *of_kind(all_after, kKindHeader);
    EXPECT_GT(after.height, before.height + 20000) << "dragged taller";
    dragged_height = after.height;
    d.snapshot("designer_sections_dragged.png");

    save_as(d, file);
  });
  EXPECT_EQ(status, 0);

  // The stored layout has the header at its new height.
  DatabaseHandle* db = nullptr;
  ASSERT_TRUE(dbfile_open(&db, file.c_str(), kKindAny).ok());
  ASSERT_TRUE(dbfile_ensure_loaded(db, false).ok());
  LayoutEntry* entry = db->catalogue->layouts;
  ASSERT_NE(entry, nullptr);
  int32_t grid[10];
  ASSERT_TRUE(cat_layout_open_chain(entry, grid, 0).ok());
  const auto stored = sections_of_chain(section_head(static_cast<WindowRecord*>(entry->chain)), nullptr);
  const SeenSection* header = of_kind(stored, kKindHeader);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->height, dragged_height);
  dbfile_close(db, Err()).ignore();
}

// A frame resized by its handle: while the button is held the outline of
// the new size follows the pointer over the layout, which shows exactly
// as before under it (the frames' own lines are not broken where the
// outline crosses them), and the drop resizes the frame from the left
// edge it kept and leaves nothing behind.
TEST(Designer, TheResizeOutlineFollowsThePointerOverTheUntouchedLayout) {
  e2e::Session s("designer_resize_outline");
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 900, -240);
    d.type("Surname");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    const Seen placed = *field_frame(shown_frames(d));
    std::vector<int32_t> wb = work_box(d, placed.box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    d.settle();
    ASSERT_TRUE(field_frame(shown_frames(d))->selected);
    const QImage before(QString::fromStdString(d.snapshot("resize_before.png")));

    // The right-hand handle held and moved 2 cm right.
    const int32_t two_cm_os = kTwoCm / 400 + 1;
    const int32_t hx = wb[2] + 2, hy = (wb[1] + wb[3]) / 2;
    d.drag_window(h, hx, hy, hx + two_cm_os, hy, Qt::NoModifier, /*release=*/false);
    d.settle();
    const QImage held(QString::fromStdString(d.snapshot("resize_held.png")));
    ASSERT_EQ(before.size(), held.size());
    // The frame's box in the pictures.
    const QPoint top_left = d.snapshot_point(h, wb[0], wb[3]), bottom_right = d.snapshot_point(h, wb[2], wb[1]);
    const QPoint pointer = d.snapshot_point(h, hx + two_cm_os, hy);
    const int top = top_left.y(), bottom = bottom_right.y(), right = bottom_right.x();
    ASSERT_LT(top, bottom);
    // Every pixel the drag changed lies on the frame's rows (the outlines
    // of the frame and of its caption, which is selected with it); some
    // lie beyond the frame's right edge, near the pointer.
    int changed = 0, beyond = 0, off_rows = 0;
    for (int y = 0; y < held.height(); ++y)
      for (int x = 0; x < held.width(); ++x) {
        if (held.pixel(x, y) == before.pixel(x, y)) continue;
        ++changed;
        if (y < top - 3 || y > bottom + 3) ++off_rows;
        if (x > right + 4 && x <= pointer.x() + 12) ++beyond;
      }
    EXPECT_GT(beyond, 10) << "the outline reaches out to the pointer";
    EXPECT_EQ(off_rows, 0) << "nothing changed away from the frame's rows";
    // The frame's own right-hand edge, inside the box, shows as before: the
    // outline goes over the layout, not into it.
    int broken = 0;
    for (int y = top + 3; y < bottom - 3; ++y)
      for (int x = right - 1; x <= right + 1; ++x) broken += held.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(broken, 0) << "the frame's edge under the drag is unbroken";

    d.release_window(h, hx + two_cm_os, hy);
    d.settle();
    const std::optional<Seen> f = field_frame(shown_frames(d));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->box[0], placed.box[0]) << "the left edge stays";
    EXPECT_NEAR(f->box[2] - f->box[0], placed.box[2] - placed.box[0] + kTwoCm, 2 * 2835);
    EXPECT_EQ(leftover_pixels(d, "resize_dropped.png"), 0) << "the drop leaves no marks behind";
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A field placed in design below a form's frames makes the form taller
// (a form read back from its file, which ends at its lowest frame, grows
// to hold it), and another window of the same file listing all records
// lays its rows out at the new height at once, not after the next save.
TEST(Designer, AFormMadeTallerInDesignIsTallerInTheFilesOtherWindowsAtOnce) {
  e2e::Session s("designer_grown_elsewhere");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  struct Rows {
    int32_t row_height = 0, page_height = 0, form_height = 0;
  };
  auto list_rows = [](e2e::Driver& d) {
    return d.on_main([] {
      Rows r;
      for (DocumentWindow* w = dbwin_first(); w; w = w->next)
        if (w->view_kind == 2) {
          r.row_height = w->list.row_height;
          r.page_height = w->page_box[3] - w->page_box[1];
          WindowRecord* chain = dbwin_shown_chain(w);
          r.form_height = chain ? chain->box[3] - chain->box[1] : 0;
        }
      return r;
    });
  };
  Rows before, after;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > All records");
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    before = list_rows(d);
    d.menu("File > New view");
    d.wait_until("a second window", [] { return e2e::document_windows() == 2; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    d.click_window(h, kTextTool.x, kTextTool.y);
    d.click_window(h, 900, -700);
    d.settle();
    after = list_rows(d);
  });
  EXPECT_EQ(status, 0);
  ASSERT_GT(before.row_height, 0);
  EXPECT_GE(after.form_height, before.form_height);
  EXPECT_GT(after.row_height, before.row_height) << "the list's rows are as tall as the grown form";
  EXPECT_GT(after.page_height, before.page_height) << "and its page as long as the rows";
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// F10 shows the layout's grid: its dots lie on the layout only, not over
// the tool column beside it.
TEST(Designer, TheGridShowsOnTheLayoutNotOverTheToolColumn) {
  e2e::Session s("designer_grid");
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    const QImage before(QString::fromStdString(d.snapshot("grid_hidden.png")));
    d.key(Qt::Key_F10);
    d.settle();
    const QImage shown(QString::fromStdString(d.snapshot("grid_shown.png")));
    ASSERT_EQ(before.size(), shown.size());
    auto changed = [&](QPoint a, QPoint b) {
      int n = 0;
      for (int y = std::max(0, a.y()); y < std::min(b.y(), before.height()); ++y)
        for (int x = std::max(0, a.x()); x < std::min(b.x(), before.width()); ++x)
          n += before.pixel(x, y) != shown.pixel(x, y);
      return n;
    };
    // Below the tools, in the column's own background; and on the page.
    const int column = changed(d.snapshot_point(h, -280, -600), d.snapshot_point(h, -20, -1000));
    const int page = changed(d.snapshot_point(h, 200, -600), d.snapshot_point(h, 600, -1000));
    EXPECT_EQ(column, 0) << "no grid over the tool column";
    EXPECT_GT(page, 20) << "the grid shows on the page";
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The centre of each of the eight handles of a work-area box (OS units).
std::vector<std::pair<int32_t, int32_t>> handle_centres(const std::vector<int32_t>& wb) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (uint32_t m : {3u, 2u, 6u, 1u, 4u, 9u, 8u, 12u}) {
    const int32_t x = (m & 1) ? wb[0] - 8 : (m & 4) ? wb[2] + 8 : (wb[0] + wb[2]) / 2;
    const int32_t y = (m & 2) ? wb[1] - 8 : (m & 8) ? wb[3] + 8 : (wb[1] + wb[3]) / 2;
    out.emplace_back(x, y);
  }
  return out;
}

bool mark_coloured(QRgb p) {
  return std::abs(qRed(p) - 0x00) < 12 && std::abs(qGreen(p) - 0x44) < 12 && std::abs(qBlue(p) - 0x99) < 12;
}

// A field and its caption sit close together: selected, the caption's
// lower handles overlap the field's upper ones.  Every handle of both shows
// (none rubs another out), the picture is what a fresh paint gives, and a
// click on empty space takes every mark away.
TEST(Designer, OverlappingHandlesStayInSightAndGoWithTheSelection) {
  e2e::Session s("designer_handles");
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 900, -240);
    d.type("Surname");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    const Seen field = *field_frame(shown_frames(d));
    std::vector<int32_t> wb = work_box(d, field.box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    d.settle();
    std::vector<Seen> selected;
    for (const Seen& f : shown_frames(d))
      if (f.selected) selected.push_back(f);
    ASSERT_EQ(selected.size(), 2u) << "the field and its caption";
    // The two sets of handles overlap somewhere.
    std::vector<std::vector<int32_t>> boxes;
    for (const Seen& f : selected) boxes.push_back(work_box(d, f.box));
    bool overlap = false;
    for (auto [ax, ay] : handle_centres(boxes[0]))
      for (auto [bx, by] : handle_centres(boxes[1])) overlap |= std::abs(ax - bx) < 16 && std::abs(ay - by) < 16;
    ASSERT_TRUE(overlap) << "the test needs handles that overlap";

    d.settle();
    const QImage shown(QString::fromStdString(d.snapshot("handles_selected.png")));
    int hidden = 0;
    for (const std::vector<int32_t>& b : boxes)
      for (auto [x, y] : handle_centres(b)) {
        const QPoint p = d.snapshot_point(h, x, y);
        hidden += !mark_coloured(shown.pixel(p));
      }
    EXPECT_EQ(hidden, 0) << "every handle of both frames shows";
    EXPECT_EQ(leftover_pixels(d, "handles_selected_again.png"), 0) << "as a fresh paint shows it";

    // A click on empty space: no mark is left.
    d.click_window(h, 700, -900);
    d.settle();
    EXPECT_FALSE(field_frame(shown_frames(d))->selected);
    const QImage cleared(QString::fromStdString(d.snapshot("handles_cleared.png")));
    int marks = 0;
    const QPoint a = d.snapshot_point(h, boxes[0][0] - 40, std::max(boxes[0][3], boxes[1][3]) + 40);
    const QPoint b = d.snapshot_point(h, std::max(boxes[0][2], boxes[1][2]) + 40, std::min(boxes[0][1], boxes[1][1]) - 40);
    for (int y = a.y(); y <= b.y(); ++y)
      for (int x = a.x(); x <= b.x(); ++x) marks += mark_coloured(cleared.pixel(x, y));
    EXPECT_EQ(marks, 0) << "no handle or selection box is left";
    EXPECT_EQ(leftover_pixels(d, "handles_cleared_again.png"), 0);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// How a frame holds its text: room for its lines at its line spacing, and
// for its widest line.
struct Fit {
  int32_t box[4] = {};
  int32_t y_size = 0, spacing = 0;
  bool has_field = false;
  bool tall_enough = false, wide_enough = false;
};

std::vector<Fit> fits_of(WindowRecord* chain) {
  std::vector<Fit> out;
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) {
    if (!o->frame) continue;
    const LayoutFrame* f = o->frame;
    Fit t;
    std::copy(o->box, o->box + 4, t.box);
    t.y_size = f->style.y_size;
    t.spacing = f->style.line_spacing;
    t.has_field = o->field || !o->field_name.empty();
    const int64_t lines = std::max(f->line_total, 1);
    t.tall_enough = int64_t(f->inner[3]) - f->inner[1] >= lines * f->style.line_spacing;
    int32_t widest = 0;
    for (int32_t i = 0; i < f->line_total && size_t(i) < f->lines.size(); ++i)
      widest = std::max(widest, f->lines[size_t(i)].width);
    t.wide_enough = f->inner[2] - f->inner[0] >= widest;
    out.push_back(t);
  }
  return out;
}

std::vector<Fit> stored_fits(const std::string& file) {
  std::vector<Fit> out;
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, file.c_str(), kKindAny)) return out;
  if (dbfile_ensure_loaded(h, false).ok())
    if (LayoutEntry* entry = h->catalogue->layouts) {
      int32_t grid[10];
      if (cat_layout_open_chain(entry, grid, 0).ok() && entry->chain)
        out = fits_of(static_cast<WindowRecord*>(entry->chain));
    }
  dbfile_close(h, Err()).ignore();
  return out;
}

bool overlap(const int32_t a[4], const int32_t b[4]) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// A field and its caption set to 24 point from Style > Size: both grow to
// hold their text (nothing is cut off), the caption keeps clear of its
// field, no mark is left behind, and the file keeps size and boxes.
TEST(Designer, LargerTextMakesItsFramesLargerAndIsSaved) {
  e2e::Session s("designer_size");
  const std::string file = s.path("Size.qb1");
  std::vector<Fit> before, after;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 900, -240);
    d.type("Surname");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    const Seen field = *field_frame(shown_frames(d));
    const std::vector<int32_t> wb = work_box(d, field.box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    d.settle();
    auto shown_fits = [&] {
      return d.on_main([] {
        DocumentWindow* w = e2e::active_window();
        WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
        return chain ? fits_of(chain) : std::vector<Fit>{};
      });
    };
    before = shown_fits();
    d.menu("Style > Size > 24 point");
    d.settle();
    after = shown_fits();
    EXPECT_EQ(leftover_pixels(d, "size_24.png"), 0) << "the change leaves no marks behind";
    save_as(d, file);
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(after[i].has_field ? "the field" : "the caption");
    EXPECT_EQ(after[i].y_size, 24 * 16);
    EXPECT_GT(after[i].spacing, before[i].spacing);
    EXPECT_TRUE(after[i].tall_enough) << "tall enough for its lines";
    EXPECT_TRUE(after[i].wide_enough) << "wide enough for its text";
    EXPECT_GT(after[i].box[3] - after[i].box[1], before[i].box[3] - before[i].box[1]);
  }
  EXPECT_EQ(after[0].box[3], before[0].box[3]) << "the first frame keeps its top edge";
  EXPECT_FALSE(overlap(after[0].box, after[1].box)) << "the caption keeps clear of its field";

  const std::vector<Fit> stored = stored_fits(file);
  ASSERT_EQ(stored.size(), after.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].y_size, 24 * 16);
    EXPECT_EQ(std::vector<int32_t>(stored[i].box, stored[i].box + 4), std::vector<int32_t>(after[i].box, after[i].box + 4));
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A frame in drawing order, as the order test sees it.
struct Drawn {
  std::string text;
  bool field = false;
  uint32_t text_colour = 0;
  int32_t spacing = 0;
  int32_t height = 0;
};

std::vector<Drawn> drawn_of(WindowRecord* chain) {
  std::vector<Drawn> out;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->frame) continue;
      out.push_back({o->frame->text, o->field != nullptr || !o->field_name.empty(), o->frame->style.text_colour,
                     o->frame->style.line_spacing, o->box[3] - o->box[1]});
    }
  return out;
}

// Where the label and the field stand in the drawing order.
int place_of(const std::vector<Drawn>& drawn, bool field, const std::string& text = "") {
  for (size_t i = 0; i < drawn.size(); ++i)
    if (drawn[i].field == field && (field || drawn[i].text == text)) return int(i);
  return -1;
}

// A label laid over a field: Page > Send to back and Bring to front move
// it behind and in front of the field; Style > Colour... colours its text;
// Style > Line spacing... spaces the field's lines 30 points apart (the
// frame grows to hold its line).  The saved file has all of it.
TEST(Designer, OrderColourAndLineSpacingFromTheMenusAreSaved) {
  e2e::Session s("designer_order");
  const std::string file = s.path("Order.qb1");
  std::vector<Drawn> shown;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 900, -240);
    d.type("Surname");
    const Seen field = *field_frame(shown_frames(d));
    const std::vector<int32_t> fb = work_box(d, field.box);

    // A label below the field, moved up over it with the arrow keys.
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.click_window(h, kLabelTool.x, kLabelTool.y);
    d.click_window(h, fb[0] + 20, fb[1] - 40);
    d.type("Over");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.settle();
    std::optional<Seen> label;
    for (const Seen& f : shown_frames(d))
      if (f.text == "Over") label = f;
    ASSERT_TRUE(label) << "the label is made";
    const std::vector<int32_t> lb = work_box(d, label->box);
    d.click_window(h, (lb[0] + lb[2]) / 2, (lb[1] + lb[3]) / 2);
    ASSERT_TRUE(d.on_main([] {
      for (const Seen& f : frames_of(dbwin_shown_chain(e2e::active_window())))
        if (f.text == "Over") return f.selected;
      return false;
    }));
    for (int i = 0; i < 28; ++i) d.key(Qt::Key_Up);
    d.settle();
    auto drawn = [&] { return d.on_main([] { return drawn_of(dbwin_shown_chain(e2e::active_window())); }); };
    std::vector<Drawn> now = drawn();
    EXPECT_GT(place_of(now, false, "Over"), place_of(now, true)) << "a new label is drawn over the field";

    d.menu("Page > Send to back");
    d.settle();
    now = drawn();
    EXPECT_LT(place_of(now, false, "Over"), place_of(now, true)) << "sent behind the field";
    d.menu("Page > Bring to front");
    d.settle();
    now = drawn();
    EXPECT_GT(place_of(now, false, "Over"), place_of(now, true)) << "brought in front of the field";
    d.menu("Page > Send to back");
    d.settle();

    // Its text coloured from the colour dialogue's first basic colour
    // column, second row.
    d.menu("Style > Colour...");
    d.wait_dialogue("colour");
    auto well = [] {
      QWidget* box = e2e::front_dialogue();
      for (QWidget* c : box ? box->findChildren<QWidget*>() : QList<QWidget*>())
        if (QString(c->metaObject()->className()).contains("Well")) return c;
      return static_cast<QWidget*>(nullptr);
    };
    const QSize ws = d.on_main([&] { return well() ? well()->size() : QSize(); });
    ASSERT_TRUE(ws.isValid()) << "the basic colours";
    d.click(well, QPoint(ws.width() / 16, ws.height() * 3 / 12));
    d.press("OK");
    d.settle();

    // The field's lines 30 points apart.
    d.click_window(h, fb[2] - 10, (fb[1] + fb[3]) / 2);
    d.menu("Style > Line spacing...");
    d.wait_dialogue("Line spacing");
    d.type("30");
    d.key(Qt::Key_Return);
    d.settle();
    shown = drawn();
    EXPECT_EQ(leftover_pixels(d, "order_spacing.png"), 0);
    save_as(d, file);
  });
  EXPECT_EQ(status, 0);
  const int label = place_of(shown, false, "Over"), field = place_of(shown, true);
  ASSERT_GE(label, 0);
  ASSERT_GE(field, 0);
  EXPECT_LT(label, field) << "sent to back last";
  EXPECT_NE(shown[size_t(label)].text_colour, 0u) << "the label's text is coloured";
  EXPECT_EQ(shown[size_t(field)].spacing, 30000);
  EXPECT_GE(shown[size_t(field)].height, 30000) << "the field holds its line";

  DatabaseHandle* db = nullptr;
  ASSERT_TRUE(dbfile_open(&db, file.c_str(), kKindAny).ok());
  ASSERT_TRUE(dbfile_ensure_loaded(db, false).ok());
  LayoutEntry* entry = db->catalogue->layouts;
  ASSERT_NE(entry, nullptr);
  int32_t grid[10];
  ASSERT_TRUE(cat_layout_open_chain(entry, grid, 0).ok());
  const std::vector<Drawn> stored = drawn_of(static_cast<WindowRecord*>(entry->chain));
  dbfile_close(db, Err()).ignore();
  const int stored_label = place_of(stored, false, "Over"), stored_field = place_of(stored, true);
  ASSERT_GE(stored_label, 0);
  ASSERT_GE(stored_field, 0);
  EXPECT_LT(stored_label, stored_field);
  EXPECT_EQ(stored[size_t(stored_label)].text_colour, shown[size_t(label)].text_colour);
  EXPECT_EQ(stored[size_t(stored_field)].spacing, 30000);
  EXPECT_EQ(stored[size_t(stored_field)].height, shown[size_t(field)].height);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Pixels that differ between two pictures inside a box of snapshot pixels.
int differing(const QImage& a, const QImage& b, QPoint from, QPoint to) {
  int n = 0;
  for (int y = std::max(0, std::min(from.y(), to.y())); y <= std::min(a.height() - 1, std::max(from.y(), to.y())); ++y)
    for (int x = std::max(0, std::min(from.x(), to.x())); x <= std::min(a.width() - 1, std::max(from.x(), to.x())); ++x)
      n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

// The tool column lies inside the design window: a placing tool chosen
// there shows its box under the pointer as soon as the pointer is back on
// the page, and nothing over the tool column while the pointer is there.
TEST(Designer, APlacingToolShowsItsBoxUnderThePointerAtOnce) {
  e2e::Session s("designer_feedback");
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    d.move_window(h, 900, -500);
    d.settle();
    const QImage plain(QString::fromStdString(d.snapshot("feedback_none.png")));

    d.click_window(h, kTextTool.x, kTextTool.y);
    d.move_window(h, 880, -480);
    d.move_window(h, 900, -500);
    d.settle();
    const QImage shown(QString::fromStdString(d.snapshot("feedback_shown.png")));
    const QPoint near_a = d.snapshot_point(h, 600, -440), near_b = d.snapshot_point(h, 960, -560);
    EXPECT_GT(differing(plain, shown, near_a, near_b), 20) << "the new field's box follows the pointer";

    // Over the tool column: no box, on the page or over the tools.
    d.move_window(h, -150, -600);
    d.settle();
    const QImage over_tools(QString::fromStdString(d.snapshot("feedback_tools.png")));
    const QPoint page_a = d.snapshot_point(h, 0, -10), page_b = d.snapshot_point(h, 1400, -1000);
    EXPECT_EQ(differing(plain, over_tools, page_a, page_b), 0) << "the box goes, leaving nothing on the page";
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Closes the active database window with its close box (in the bar's
// corner while the window is maximised, else on its title bar).
void close_with_close_box(e2e::Driver& d) {
  const bool maximised = d.on_main([] {
    QMdiSubWindow* w = main_frame()->mdi()->activeSubWindow();
    return w && w->isMaximized();
  });
  if (maximised) {
    auto corner = [] { return main_frame()->menuBar()->cornerWidget(Qt::TopRightCorner); };
    const QSize size = d.on_main([&] { return corner() ? corner()->size() : QSize(); });
    if (!size.isValid()) throw e2e::Stop("no window controls on the bar");
    d.click(corner, QPoint(size.width() - size.height() / 2 - 1, size.height() / 2));
  } else {
    auto frame = [] { return static_cast<QWidget*>(main_frame()->mdi()->activeSubWindow()); };
    const int width = d.on_main([&] { return frame() ? frame()->width() : 0; });
    if (width <= 0) throw e2e::Stop("no active window");
    d.click(frame, QPoint(width - 12, 10));
  }
}

// A form made by hand (a field and its caption, moved and made bold, and
// a label), saved, closed and opened again from the File menu: the design
// shows every frame where it was, with its text and style.
TEST(Designer, AFormSavedClosedAndReopenedShowsItsFramesAsTheyWere) {
  e2e::Session s("designer_reopen");
  const std::string file = s.path("Again.qb1");
  std::vector<Seen> before, after;
  int column_marks = -1;
  const int status = s.run({}, [&](e2e::Driver& d) {
    WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 900, -240);
    d.type("Surname");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    const std::vector<int32_t> wb = work_box(d, field_frame(shown_frames(d))->box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    for (int i = 0; i < 3; ++i) d.key(Qt::Key_Down);
    d.key(Qt::Key_B, Qt::ControlModifier);
    d.click_window(h, kLabelTool.x, kLabelTool.y);
    d.click_window(h, 700, -700);
    d.type("My label");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.settle();
    before = shown_frames(d);
    save_as(d, file);

    close_with_close_box(d);
    d.wait_until("no database window", [] { return e2e::document_windows() == 0; });
    d.menu("File > Open...");
    d.answer_file_dialogue(file);
    d.wait_until("the file's window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    after = shown_frames(d);
    d.snapshot("designer_reopened.png");
    // The tool column below its tools is its plain ground: the line under
    // the stored form's page stops at the layout.
    column_marks = d.on_main([] {
      const WindowHandle w = e2e::active_handle();
      const int32_t column = window_fixed_column_pixels(window_lookup(w));
      auto* area = qobject_cast<QAbstractScrollArea*>(qt_host_widget(window_host(w)));
      if (!area || column <= 24) return -1;
      const QImage shown = area->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
      const QRgb ground = shown.pixel(4, shown.height() - 4);
      int marks = 0;
      for (int y = shown.height() / 2; y < shown.height(); ++y)
        for (int x = 0; x < column - 14; ++x) marks += shown.pixel(x, y) != ground;
      return marks;
    });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(column_marks, 0) << "something of the page is drawn over the tool column";
  ASSERT_EQ(before.size(), 3u) << "the field, its caption and the label";
  ASSERT_EQ(after.size(), before.size());
  for (const Seen& b : before) {
    const bool is_field = b.field_type >= 0 || !b.field_name.empty();
    SCOPED_TRACE(is_field ? "the field" : b.text);
    const Seen* found = nullptr;
    for (const Seen& a : after) {
      const bool a_field = a.field_type >= 0 || !a.field_name.empty();
      if (a_field == is_field && (is_field ? a.field_name == b.field_name : a.text == b.text)) found = &a;
    }
    ASSERT_NE(found, nullptr) << "shown again";
    EXPECT_EQ(found->text, b.text) << "the same text (a field shows its place in the tab order and its type)";
    EXPECT_EQ(std::vector<int32_t>(found->box, found->box + 4), std::vector<int32_t>(b.box, b.box + 4));
    EXPECT_EQ(found->bold(), b.bold());
    EXPECT_EQ(found->align, b.align);
  }
  EXPECT_TRUE(field_frame(after) && field_frame(after)->bold()) << "the field is bold";
  EXPECT_TRUE(has_label(after, "My label"));
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Style > Frame style... opens a titled box (the window manager gives it a
// title bar, so it can be moved and closed) clear of the design window's
// tool column; Set applies the border chosen to the selected frame.
TEST(Designer, TheFrameStyleBoxIsATitledBoxClearOfTheTools) {
  e2e::Session s("designer_frame_style");
  bool titled = false, framed = false, clear = false, on_screen = false;
  QRect box, tools;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    d.click_window(h, kTextTool.x, kTextTool.y);
    d.click_window(h, 900, -240);
    d.settle();
    const std::optional<Seen> field = frame_of(shown_frames(d), "FieldName_1");
    ASSERT_TRUE(field);
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    const std::vector<int32_t> wb = work_box(d, field->box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    ASSERT_TRUE(frame_of(shown_frames(d), "FieldName_1")->selected);

    d.menu("Style > Frame style...");
    d.wait_dialogue("Frame style");
    d.settle();
    d.snapshot("designer_frame_style.png");
    // The tool column: the work area left of the page, on the screen.
    const QPoint top_left = d.snapshot_point(h, kSelectTool.x - 60, -4);
    const QPoint foot = d.snapshot_point(h, -4, -600);
    d.on_main([&] {
      QWidget* dialogue = e2e::front_dialogue();
      MainFrame* f = main_frame();
      if (!dialogue || !f) return 0;
      const Qt::WindowFlags flags = dialogue->windowFlags();
      titled = dialogue->isWindow() && (flags & Qt::WindowTitleHint) && !(flags & Qt::FramelessWindowHint);
      framed = dialogue->windowTitle().toStdString().find("Frame style") != std::string::npos;
      box = dialogue->frameGeometry();
      tools = QRect(f->mapToGlobal(top_left), f->mapToGlobal(foot));
      clear = !box.intersects(tools);
      const QScreen* screen = dialogue->screen();
      on_screen = screen && screen->geometry().contains(dialogue->geometry());
      return 0;
    });
    d.press("Cancel");
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(titled) << "the box has no title bar";
  EXPECT_TRUE(framed);
  EXPECT_TRUE(clear) << "the box lies over the tool column: box " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " tools " << tools.x() << "," << tools.y() << " " << tools.width() << "x" << tools.height();
  EXPECT_TRUE(on_screen);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The tool column's Fields button on a blank database's layout, whose table
// has no field yet, takes up the Text tool and says how a field is made; a
// click on the page then places one, and once saved the button offers it.
TEST(Designer, TheFieldsButtonOfAnEmptyTableLeadsToANewField) {
  e2e::Session s("designer_fields_button");
  constexpr Tool kFieldsButton{-142, -358};
  std::string said, offered;
  bool text_tool = false, placed = false;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    d.click_window(h, kFieldsButton.x, kFieldsButton.y);
    d.settle();
    said = d.status_text();
    text_tool = d.on_main([h] {
      uint8_t icon[wimp::kIconSize] = {};
      return !wimp_get_icon_state(h, 3, icon) && (wimp::uword(icon, wimp::kIconFlags) & (1u << 21));
    });
    d.snapshot("designer_fields_button.png");
    d.click_window(h, 900, -240);
    d.settle();
    placed = frame_of(shown_frames(d), "FieldName_1").has_value();
    // Saved, the table has a field: the button's menu offers it.
    save_as(d, s.path("Fields.qb1"));
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    const WindowHandle saved = d.on_main([] { return e2e::active_handle(); });
    d.click_window(saved, kFieldsButton.x, kFieldsButton.y);
    d.wait_until("the fields menu", [] { return QApplication::activePopupWidget() != nullptr; });
    offered = d.on_main([] {
      std::string texts;
      if (QWidget* menu = QApplication::activePopupWidget())
        for (QAction* a : menu->actions()) texts += a->text().toStdString() + ",";
      return texts;
    });
    d.key(Qt::Key_Escape);
    d.settle();
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(said.find("field to add"), std::string::npos) << said;
  EXPECT_TRUE(text_tool) << "the Text tool is not taken up";
  EXPECT_TRUE(placed) << "a click on the page placed no field";
  EXPECT_NE(offered.find("FieldName_1"), std::string::npos) << offered;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// What a window paints, seen from outside: the area of every paint of its
// client area while it is watched.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* client) : client_(client) { client->installEventFilter(this); }
  ~PaintWatch() override {
    if (client_) client_->removeEventFilter(this);
  }
  int64_t painted = 0;
  QRect bounds;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == client_ && event->type() == QEvent::Paint) {
      const QRegion& r = static_cast<QPaintEvent*>(event)->region();
      for (const QRect& q : r) painted += int64_t(q.width()) * q.height();
      bounds |= r.boundingRect();
    }
    return false;
  }

 private:
  QPointer<QWidget> client_;
};

// Selecting a frame, and then another, repaints the frames' marks where
// they come and go, not the whole window.
TEST(Designer, ASelectionChangeRepaintsOnlyWhereTheMarksAre) {
  e2e::Session s("designer_select_repaint");
  int64_t whole = 0, first = -1, second = -1;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    for (int32_t y : {-240, -520}) {
      d.click_window(h, kTextTool.x, kTextTool.y);
      d.click_window(h, 900, y);
      d.settle();
    }
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.settle();
    const std::vector<Seen> frames = shown_frames(d);
    const std::optional<Seen> one = frame_of(frames, "FieldName_1"), two = frame_of(frames, "FieldName_2");
    ASSERT_TRUE(one && two);
    const std::vector<int32_t> a = work_box(d, one->box), b = work_box(d, two->box);
    std::unique_ptr<PaintWatch> watch;
    d.on_main([&] {
      auto* area = qobject_cast<QAbstractScrollArea*>(qt_host_widget(window_host(h)));
      if (!area) return 0;
      whole = int64_t(area->viewport()->width()) * area->viewport()->height();
      watch = std::make_unique<PaintWatch>(area->viewport());
      return 0;
    });
    d.click_window(h, (a[0] + a[2]) / 2, (a[1] + a[3]) / 2);
    d.settle();
    first = d.on_main([&] { return watch ? std::exchange(watch->painted, 0) : int64_t(-1); });
    d.click_window(h, (b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
    d.settle();
    second = d.on_main([&] { return watch ? std::exchange(watch->painted, 0) : int64_t(-1); });
    d.on_main([&] {
      watch.reset();
      return 0;
    });
    ASSERT_TRUE(frame_of(shown_frames(d), "FieldName_2")->selected);
  });
  EXPECT_EQ(status, 0);
  ASSERT_GT(whole, 0);
  EXPECT_GT(first, 0) << "the marks were not drawn";
  EXPECT_LT(first, whole / 4) << "selecting a frame painted " << first << " of " << whole << " pixels";
  EXPECT_LT(second, whole / 4) << "selecting another painted " << second << " of " << whole << " pixels";
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A CSV file opened from the File menu and designed with F5: a click on a
// field's frame selects it with its eight handles.  Zoomed and scrolled
// down by the wheel, the page (the handles with it) moves under the tool
// column, which stays; what shows is what a fresh paint gives.
TEST(Designer, AFrameOfAnImportedCsvShowsItsHandlesAndTheyScrollUnderTheTools) {
  e2e::Session s("designer_csv_handles");
  const std::string csv = s.write_file("People.csv", "Name,Town,Age\nAnn,Leeds,31\nBob,York,42\n");
  int hidden = -1, hidden_scrolled = -1, leftover = -1, column_changed = -1;
  bool selected = false;
  int32_t scrolled_by = 0;
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Cancel");
    d.menu("File > Open...");
    d.answer_file_dialogue(csv);
    d.wait_until("the imported window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    auto name_frame = [&] {
      for (const Seen& f : shown_frames(d))
        if (f.field_type >= 0 && f.field_name == "Name") return f;
      throw e2e::Stop("no frame of the Name field");
    };
    std::vector<int32_t> wb = work_box(d, name_frame().box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    d.settle();
    selected = name_frame().selected;
    // Handles in sight that do not show (the frame may reach beyond the
    // window's right edge, its handles there out of sight); none in sight
    // counts as all missing.
    auto handles_hidden = [&](const std::string& leaf) {
      const QImage shown(QString::fromStdString(d.snapshot(leaf)));
      const QRect client = d.on_main([h] {
        QWidget* w = qt_host_widget(window_host(h));
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        QWidget* port = area ? area->viewport() : w;
        MainFrame* f = main_frame();
        return port && f ? QRect(f->mapFromGlobal(port->mapToGlobal(QPoint(0, 0))), port->size()) : QRect();
      });
      // A handle is kept in sight at the visible area's edges.
      const std::vector<int32_t> sight = d.on_main([h] {
        WindowState st;
        if (wimp_get_window_state(h, &st)) return std::vector<int32_t>(4, 0);
        return std::vector<int32_t>{st.scroll_x, st.scroll_y - (st.visible[3] - st.visible[1]),
                                    st.scroll_x + (st.visible[2] - st.visible[0]), st.scroll_y};
      });
      int missing = 0, in_sight = 0;
      for (auto [x, y] : handle_centres(work_box(d, name_frame().box))) {
        x = std::clamp(x, sight[0] + 8, sight[2] - 8);
        y = std::clamp(y, sight[1] + 8, sight[3] - 8);
        const QPoint p = d.snapshot_point(h, x, y);
        if (!client.contains(p)) continue;
        ++in_sight;
        missing += !mark_coloured(shown.pixel(p));
      }
      return in_sight >= 4 ? missing : 8;
    };
    hidden = handles_hidden("csv_handles.png");

    // Zoomed to 200%, the wheel takes the page down under the tools.
    auto scroll_y = [h] {
      WindowState st;
      return wimp_get_window_state(h, &st) ? 0 : st.scroll_y;
    };
    d.key(Qt::Key_F11);
    d.wait_dialogue("Zoom");
    d.fill("1103", "200");
    d.key(Qt::Key_Return);
    d.wait_until("the window at 200%", [&] { return e2e::active_window() && e2e::active_window()->zoom == 200; });
    d.settle();
    const int32_t column = d.on_main([h] { return window_fixed_column_pixels(window_lookup(h)); });
    auto tools = [&] {
      HostWindow* host = window_host(h);
      auto* area = host ? qobject_cast<QAbstractScrollArea*>(qt_host_widget(host)) : nullptr;
      const QImage shown = area ? area->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
      return shown.copy(0, 0, column, shown.height());
    };
    const QImage tools_before = d.on_main(tools);
    const int32_t top = d.on_main(scroll_y);
    wb = work_box(d, name_frame().box);
    d.wheel_window(h, wb[0] + 40, wb[1] - 300, -1);
    d.wait_until("the page scrolled", [&] { return scroll_y() != top; });
    d.settle();
    scrolled_by = top - d.on_main(scroll_y);
    const QImage tools_after = d.on_main(tools);
    column_changed = 0;
    for (int y = 0; y < std::min(tools_before.height(), tools_after.height()); ++y)
      for (int x = 0; x < std::min(tools_before.width(), tools_after.width()); ++x)
        column_changed += tools_before.pixel(x, y) != tools_after.pixel(x, y);
    hidden_scrolled = handles_hidden("csv_handles_scrolled.png");
    leftover = leftover_pixels(d, "csv_handles_fresh.png");
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(selected) << "the click did not select the frame";
  EXPECT_EQ(hidden, 0) << "handles of the selected frame do not show";
  EXPECT_GT(scrolled_by, 0) << "the wheel did not scroll the page";
  EXPECT_EQ(column_changed, 0) << "the tool column moved with the page";
  EXPECT_EQ(hidden_scrolled, 0) << "handles do not show after scrolling";
  EXPECT_EQ(leftover, 0) << "what shows after scrolling is not what a fresh paint gives";
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A caption moves with its field, but a handle resizes the frame it
// belongs to: a field's handle widens the field and leaves its caption as
// it was, a caption's handle resizes the caption alone, and with every
// frame selected a field's handle widens each field, no caption.  The
// file keeps the boxes.
TEST(Designer, AHandleResizesItsOwnFrameAndNotTheCaptionSelectedWithIt) {
  e2e::Session s("designer_resize_caption");
  const std::string file = s.path("Resize.qb1");
  struct Boxes {
    std::vector<int32_t> field, caption;
  };
  auto box_of = [](const std::optional<Seen>& f) {
    return f ? std::vector<int32_t>(f->box, f->box + 4) : std::vector<int32_t>(4, 0);
  };
  auto caption_of = [](const std::vector<Seen>& frames, const std::string& text) -> std::optional<Seen> {
    for (const Seen& f : frames)
      if (f.field_type < 0 && f.field_name.empty() && f.text == text) return f;
    return std::nullopt;
  };
  std::vector<Seen> shown;
  const int32_t cm_os = kTwoCm / 800 + 1;
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 1100, -240);
    d.type("Surname");
    d.click_window(h, kTextTool.x, kTextTool.y);
    d.click_window(h, 1100, -640);
    // The caption typed over a new field names it: the first is Surname.
    d.wait_until("the second field", [] {
      const std::vector<Seen> f = frames_of(dbwin_shown_chain(e2e::active_window()));
      return frame_of(f, "Surname").has_value() &&
             (frame_of(f, "FieldName_1").has_value() || frame_of(f, "FieldName_2").has_value());
    });
    d.type("Town");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.settle();
    auto now = [&] {
      const std::vector<Seen> f = shown_frames(d);
      return std::make_pair(Boxes{box_of(frame_of(f, "Surname")), box_of(caption_of(f, "Surname"))},
                            Boxes{box_of(frame_of(f, "Town")), box_of(caption_of(f, "Town"))});
    };
    // A drag of a handle by the pointer: `right` the right-hand handle of
    // the box (else its left-hand one), moved by dx OS units.
    auto drag_handle = [&](const std::vector<int32_t>& layout_box, bool right, int32_t dx) {
      const std::vector<int32_t> wb = work_box(d, layout_box.data());
      const int32_t hx = right ? wb[2] + 4 : wb[0] - 4, hy = (wb[1] + wb[3]) / 2;
      d.drag_window(h, hx, hy, hx + dx, hy);
      d.settle();
    };

    // The first field clicked: it and its caption are selected.
    auto [first, second] = now();
    {
      const std::vector<int32_t> wb = work_box(d, first.field.data());
      d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    }
    ASSERT_TRUE(caption_of(shown_frames(d), "Surname")->selected) << "the caption is selected with its field";

    // The field's right-hand handle 2 cm to the right.
    drag_handle(first.field, true, 2 * cm_os);
    auto [a, b] = now();
    EXPECT_NEAR(a.field[2] - first.field[2], kTwoCm, 2 * 2835) << "the field is wider";
    EXPECT_EQ(a.field[0], first.field[0]);
    EXPECT_EQ(a.caption, first.caption) << "its caption is as it was";
    d.snapshot("resize_field_handle.png");

    // The caption's left-hand handle 1 cm to the left.
    drag_handle(a.caption, false, -cm_os);
    auto [c, unused] = now();
    EXPECT_NEAR(a.caption[0] - c.caption[0], kTwoCm / 2, 2 * 2835) << "the caption is wider to the left";
    EXPECT_EQ(c.caption[2], a.caption[2]);
    EXPECT_EQ(c.field, a.field) << "its field is as it was";
    d.snapshot("resize_caption_handle.png");

    // Everything selected (Ctrl-A): the second field's right-hand handle
    // 1 cm to the right widens both fields and neither caption.
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.settle();
    drag_handle(b.field, true, cm_os);
    auto [e, f] = now();
    EXPECT_NEAR(f.field[2] - b.field[2], kTwoCm / 2, 2 * 2835) << "the second field is wider";
    EXPECT_EQ(e.field[2] - c.field[2], f.field[2] - b.field[2]) << "the first field grew as much";
    EXPECT_EQ(e.caption, c.caption);
    EXPECT_EQ(f.caption, b.caption);
    d.snapshot("resize_all_selected.png");
    EXPECT_EQ(leftover_pixels(d, "resize_left.png"), 0) << "the resizes leave no marks behind";
    shown = shown_frames(d);
    save_as(d, file);
  });
  EXPECT_EQ(status, 0);
  // The file holds the boxes as they were shown.
  const std::vector<Seen> stored = stored_frames(file);
  for (const char* text : {"Surname", "Town"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(box_of(caption_of(stored, text)), box_of(caption_of(shown, text)));
  }
  for (const char* name : {"Surname", "Town"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(box_of(frame_of(stored, name)), box_of(frame_of(shown, name)));
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The form's area (its record box) of the first layout of a file.
std::vector<int32_t> stored_form_box(const std::string& file) {
  std::vector<int32_t> out;
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, file.c_str(), kKindAny)) return out;
  if (dbfile_ensure_loaded(h, false).ok())
    if (LayoutEntry* entry = h->catalogue->layouts) {
      int32_t grid[10];
      if (cat_layout_open_chain(entry, grid, 0).ok() && entry->chain) {
        const auto* chain = static_cast<WindowRecord*>(entry->chain);
        out.assign(chain->box, chain->box + 4);
      }
    }
  dbfile_close(h, Err()).ignore();
  return out;
}

// The page a blank database's form is laid out on is the form's area: a
// field placed on it, the database saved, closed and opened again, the
// design shows the same area (not one cut down to the field), and so
// does the file.
TEST(Designer, AFormKeepsItsAreaWhenSavedClosedAndOpenedAgain) {
  e2e::Session s("designer_form_area");
  const std::string file = s.path("Area.qb1");
  std::vector<int32_t> before, saved, after;
  auto form_box = [](e2e::Driver& d) {
    return d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
      return chain ? std::vector<int32_t>(chain->box, chain->box + 4) : std::vector<int32_t>{};
    });
  };
  const int status = s.run({}, [&](e2e::Driver& d) {
    WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 900, -240);
    d.type("Surname");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.settle();
    before = form_box(d);
    d.snapshot("form_area_before.png");
    save_as(d, file);
    saved = form_box(d);
    close_with_close_box(d);
    d.wait_until("no database window", [] { return e2e::document_windows() == 0; });
    d.menu("File > Open...");
    d.answer_file_dialogue(file);
    d.wait_until("the file's window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    after = form_box(d);
    d.snapshot("form_area_reopened.png");
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(before.size(), 4u);
  EXPECT_GT(before[3] - before[1], 10 * kTwoCm) << "a blank database's form is a page high";
  EXPECT_EQ(saved, before) << "saving leaves the form's area as it was";
  EXPECT_EQ(after, before) << "the form opened again has the area it was saved with";
  EXPECT_EQ(stored_form_box(file), before) << "the file holds the form's area";
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

std::vector<int32_t> box_of_field(e2e::Driver& d) {
  const std::optional<Seen> f = field_frame(shown_frames(d));
  return f ? std::vector<int32_t>(f->box, f->box + 4) : std::vector<int32_t>{};
}

// At 400 % the page scrolled sideways until a selected caption reaches
// under the tool column: its left-hand handles stand at the column's
// edge, and a drag of the middle one resizes the caption there.
TEST(Designer, HandlesOfAFrameUnderTheToolColumnStandAtItsEdgeAndResizeIt) {
  e2e::Session s("designer_column_handles");
  std::vector<int32_t> caption_before, caption_after, field_before, field_after;
  bool coloured = false;
  int steps = 0;
  auto caption = [](e2e::Driver& d) {
    for (const Seen& f : shown_frames(d))
      if (f.field_type < 0 && f.field_name.empty() && f.text == "Surname")
        return std::vector<int32_t>(f.box, f.box + 4);
    throw e2e::Stop("no caption");
  };
  const int status = s.run({}, [&](e2e::Driver& d) {
    const WindowHandle h = design_blank_database(d);
    place_new_field(d, h, 900, -240);
    d.type("Surname");
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    std::vector<int32_t> wb = work_box(d, field_frame(shown_frames(d))->box);
    d.click_window(h, (wb[0] + wb[2]) / 2, (wb[1] + wb[3]) / 2);
    d.key(Qt::Key_F11);
    d.wait_dialogue("Zoom");
    d.fill("1103", "400");
    d.key(Qt::Key_Return);
    d.wait_until("the window at 400%", [] { return e2e::active_window() && e2e::active_window()->zoom == 400; });
    d.settle();
    // The horizontal bar's right-hand arrow, clicked until the caption's
    // left edge lies under the column.
    auto bar = [] {
      HostWindow* host = window_host(e2e::active_handle());
      auto* area = host ? qobject_cast<QAbstractScrollArea*>(qt_host_widget(host)) : nullptr;
      return area ? static_cast<QWidget*>(area->horizontalScrollBar()) : nullptr;
    };
    const QPoint arrow = d.on_main([&] {
      auto* b = static_cast<QScrollBar*>(bar());
      if (!b) return QPoint();
      QStyleOptionSlider opt;
      opt.initFrom(b);
      opt.orientation = Qt::Horizontal;
      opt.minimum = b->minimum();
      opt.maximum = b->maximum();
      opt.sliderPosition = b->sliderPosition();
      opt.sliderValue = b->value();
      opt.singleStep = b->singleStep();
      opt.pageStep = b->pageStep();
      opt.state |= QStyle::State_Horizontal;
      return b->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, b).center();
    });
    ASSERT_FALSE(arrow.isNull()) << "no horizontal bar";
    auto sight_left = [h] {
      WindowState st;
      if (wimp_get_window_state(h, &st)) return 0;
      return st.scroll_x + 2 * window_fixed_column_pixels(window_lookup(h));
    };
    for (;;) {
      wb = work_box(d, caption(d).data());
      if (wb[0] < d.on_main(sight_left) - 40) break;
      if (++steps > 300) throw e2e::Stop("the caption never reached the column");
      d.click(bar, arrow);
      d.settle();
    }
    ASSERT_GT(wb[2], d.on_main(sight_left) + 60) << "the caption is still partly in sight";
    d.settle();
    // The middle left-hand handle, at the column's edge.
    const int32_t hx = d.on_main(sight_left) + 8, hy = (wb[1] + wb[3]) / 2;
    const QImage shown(QString::fromStdString(d.snapshot("column_handles.png")));
    coloured = mark_coloured(shown.pixel(d.snapshot_point(h, hx, hy)));
    caption_before = caption(d);
    field_before = box_of_field(d);
    d.drag_window(h, hx, hy, hx + 60, hy);
    d.settle();
    caption_after = caption(d);
    field_after = box_of_field(d);
    d.snapshot("column_handles_dragged.png");
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(coloured) << "no handle at the column's edge";
  ASSERT_EQ(caption_after.size(), 4u);
  EXPECT_GT(caption_after[0], caption_before[0]) << "the drag moved the caption's left edge";
  EXPECT_EQ(caption_after[2], caption_before[2]);
  EXPECT_EQ(field_after, field_before);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A database that has its file: a report header opened from the Page menu
// and its divider dragged down change the layout (the title says so) and
// Save layout keeps both in the file (before, the change went unnoticed and
// Save stored nothing).
TEST(Designer, ASectionAddedToASavedDatabaseIsSavedWithItsHeight) {
  e2e::Session s("designer_sections_saved");
  const std::string file = s.make_database("Report.qb1", "Name,Town\nAnn,Leeds\n");
  int32_t dragged_height = 0;
  bool marked = false;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    d.menu("Page > Parts > Report header");
    d.settle();
    auto sections = [&] { return shown_sections(d); };
    const std::vector<SeenSection> all_before = sections();
    ASSERT_NE(of_kind(all_before, kKindHeader), nullptr);
    const SeenSection before = *of_kind(all_before, kKindHeader);
    d.drag_window(h, 1200, before.divider_y - 1, 1200, before.divider_y - 1 - 71);
    d.settle();
    dragged_height = of_kind(sections(), kKindHeader)->height;
    EXPECT_GT(dragged_height, before.height + 20000) << "dragged taller";
    marked = d.on_main([] { return std::string(main_frame()->windowTitle().toLatin1()).find('*') != std::string::npos; });
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(marked) << "the title says the layout changed";
  DatabaseHandle* db = nullptr;
  ASSERT_TRUE(dbfile_open(&db, file.c_str(), kKindAny).ok());
  ASSERT_TRUE(dbfile_ensure_loaded(db, false).ok());
  LayoutEntry* entry = db->catalogue->layouts;
  ASSERT_NE(entry, nullptr);
  int32_t grid[10];
  ASSERT_TRUE(cat_layout_open_chain(entry, grid, 0).ok());
  const auto stored = sections_of_chain(section_head(static_cast<WindowRecord*>(entry->chain)), nullptr);
  const SeenSection* header = of_kind(stored, kKindHeader);
  EXPECT_NE(header, nullptr) << "the report header is in the file";
  if (header) { EXPECT_EQ(header->height, dragged_height); }
  dbfile_close(db, Err()).ignore();
}

// The frames of each section window of a chain that reach below its
// bottom ("<kind>:<text>" each, ", " between): such a frame is cut off in
// its section and shows in the one under it.
std::string frames_past_their_section(WindowRecord* head) {
  std::string out;
  for (WindowRecord* r = section_head(head); r; r = r->next) {
    if (!(r->flags & kSectionWindow)) continue;
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->frame && o->box[1] < r->box[1])
        out += (out.empty() ? "" : ", ") + std::to_string(section_kind_index(r->flags)) + ":" + o->frame->text;
  }
  return out;
}

// A report's body with a page footer under it: fields added from the tool
// column's Fields list go one below another in the body, which grows to
// hold them (they show their captions and stay out of the page footer),
// and the file keeps them there.
TEST(Designer, FieldsAddedFromTheListToAReportBodyStayInTheBody) {
  e2e::Session s("designer_report_fields");
  const std::string file = s.make_database("Report.qb1", "Name,Town\nAnn,Leeds\n");
  std::string missing, past, captions;
  int32_t body_before = 0, body_after = 0;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    d.menu("Layout > View type > Report");
    d.settle();
    d.menu("Page > Parts > Page footer");
    d.settle();
    body_before = of_kind(shown_sections(d), kKindBody) ? of_kind(shown_sections(d), kKindBody)->height : 0;
    for (const char* name : {"Name", "Town", "Name", "Town"}) {
      d.click_icon(12);
      missing += d.choose_popup_item(name);
      d.settle();
    }
    d.snapshot("designer_report_fields.png");
    past = d.on_main([] { return frames_past_their_section(dbwin_shown_chain(e2e::active_window())); });
    body_after = of_kind(shown_sections(d), kKindBody) ? of_kind(shown_sections(d), kKindBody)->height : 0;
    captions = d.on_main([] {
      std::string out;
      for (const Seen& f : frames_of(dbwin_shown_chain(e2e::active_window())))
        if (f.field_type < 0 && f.field_name.empty()) out += f.text + ",";
      return out;
    });
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(missing, "");
  EXPECT_EQ(past, "") << "frames below the bottom of their section";
  EXPECT_GT(body_after, body_before) << "the body grew to hold the new frames";
  EXPECT_EQ(captions, "Name,Town,Name,Town,Name,Town,") << "every frame has its caption";
  DatabaseHandle* db = nullptr;
  ASSERT_TRUE(dbfile_open(&db, file.c_str(), kKindAny).ok());
  ASSERT_TRUE(dbfile_ensure_loaded(db, false).ok());
  LayoutEntry* entry = db->catalogue->layouts;
  ASSERT_NE(entry, nullptr);
  int32_t grid[10];
  ASSERT_TRUE(cat_layout_open_chain(entry, grid, 0).ok());
  WindowRecord* stored = static_cast<WindowRecord*>(entry->chain);
  EXPECT_NE(of_kind(sections_of_chain(section_head(stored), nullptr), kKindPageFooter), nullptr);
  EXPECT_EQ(frames_past_their_section(stored), "") << "in the file";
  EXPECT_EQ(frames_of(stored).size(), 12u) << "six frames and their captions";
  dbfile_close(db, Err()).ignore();
}

// The frames of a report's section of the given kind: each one's
// work-area box and whether it is selected.
struct SectionFrame {
  int32_t box[4] = {};
  bool selected = false;
};
std::vector<SectionFrame> section_frames(e2e::Driver& d, int kind) {
  return d.on_main([kind] {
    std::vector<SectionFrame> out;
    DocumentWindow* w = e2e::active_window();
    for (WindowRecord* r = w ? section_head(dbwin_shown_chain(w)) : nullptr; r; r = r->next) {
      if (section_kind_index(r->flags) != kind) continue;
      for (LayoutObject* o = r->objects; o; o = o->next) {
        if (!o->frame) continue;
        SectionFrame f;
        layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : 0.0025, f.box);
        f.selected = layout_object_is_selected(o);
        out.push_back(f);
      }
    }
    return out;
  });
}

// The opened file's window, its layout in design: the window's handle.
WindowHandle design_opened_file(e2e::Driver& d) {
  d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
  d.menu("View > Edit layout");
  d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
  d.settle();
  return d.on_main([] { return e2e::active_handle(); });
}

// The database window's layout in design, made a report: the design
// window's handle.
WindowHandle design_as_report(e2e::Driver& d) {
  const WindowHandle h = design_opened_file(d);
  d.menu("Layout > View type > Report");
  d.settle();
  return h;
}

// Frames in a report's header and footer are the designer's as much as the
// body's: a click selects the one under the pointer (and nothing in
// another section) and shows its marks over it, the label still painted;
// Delete takes it away; the file keeps the change.
TEST(Designer, AClickSelectsAFrameInTheReportHeaderAndFooter) {
  e2e::Session s("designer_section_clicks");
  const std::string file = s.make_database("Report.qb1", "Name,Town\nAnn,Leeds\n");
  size_t header_left = 99, footer_left = 99;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    d.menu("Page > Parts > Report header");
    d.settle();
    d.menu("Page > Parts > Report footer");
    d.settle();
    // A label in the header and one in the footer, each placed by the Label
    // tool in the middle of its section.
    for (int kind : {kKindHeader, kKindFooter}) {
      const std::vector<SeenSection> all = shown_sections(d);
      const SeenSection* sec = of_kind(all, kind);
      ASSERT_NE(sec, nullptr);
      const int32_t y = sec->divider_y + sec->height / 400 / 2;
      d.click_window(h, kLabelTool.x, kLabelTool.y);
      d.click_window(h, 700, y);
      d.type(kind == kKindHeader ? "Staff list" : "The end");
      d.settle();
      d.click_window(h, kSelectTool.x, kSelectTool.y);
      d.settle();
    }
    ASSERT_EQ(section_frames(d, kKindHeader).size(), 1u);
    ASSERT_EQ(section_frames(d, kKindFooter).size(), 1u);
    d.snapshot("designer_section_labels.png");
    for (int kind : {kKindHeader, kKindFooter}) {
      // A click on empty body clears the selection, then a click on the
      // label selects it alone.
      const std::vector<SeenSection> sections = shown_sections(d);
      const SeenSection* body = of_kind(sections, kKindBody);
      ASSERT_NE(body, nullptr);
      d.click_window(h, 1500, body->divider_y + 20);
      d.settle();
      const SectionFrame f = section_frames(d, kind).at(0);
      d.click_window(h, (f.box[0] + f.box[2]) / 2, (f.box[1] + f.box[3]) / 2);
      d.settle();
      EXPECT_TRUE(section_frames(d, kind).at(0).selected) << "the label of section " << kind;
      // The selection's marks are painted over the label, which stays in
      // sight: the window shows what a fresh paint of it gives.
      EXPECT_EQ(leftover_pixels(d, "designer_section_selected_" + std::to_string(kind) + ".png"), 0)
          << "section " << kind;
      const int other = kind == kKindHeader ? kKindFooter : kKindHeader;
      if (!section_frames(d, other).empty()) { EXPECT_FALSE(section_frames(d, other).at(0).selected); }
      d.key(Qt::Key_Delete);
      d.settle();
    }
    header_left = section_frames(d, kKindHeader).size();
    footer_left = section_frames(d, kKindFooter).size();
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(header_left, 0u);
  EXPECT_EQ(footer_left, 0u);
  const std::vector<Seen> stored = stored_frames(file);
  EXPECT_FALSE(has_label(stored, "Staff list")) << "the file keeps the deletion";
  EXPECT_FALSE(has_label(stored, "The end"));
}

// The field frames of a report's section of the given kind: each one's
// field name and the middle of its work-area box.
struct SectionField {
  std::string name;
  int32_t x = 0, y = 0;
};
std::vector<SectionField> section_fields(e2e::Driver& d, int kind) {
  return d.on_main([kind] {
    std::vector<SectionField> out;
    DocumentWindow* w = e2e::active_window();
    for (WindowRecord* r = w ? section_head(dbwin_shown_chain(w)) : nullptr; r; r = r->next) {
      if (section_kind_index(r->flags) != kind) continue;
      for (LayoutObject* o = r->objects; o; o = o->next) {
        if (!o->frame || !o->field) continue;
        int32_t box[4];
        layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : 0.0025, box);
        const char* name = field_name(o->field);
        out.push_back({name ? name : "", (box[0] + box[2]) / 2, (box[1] + box[3]) / 2});
      }
    }
    return out;
  });
}

// A report or page header or footer (`kind`) added to the report designed in `h`,
// and the body's frame of the field named shift-dragged into it (a copy,
// the frame left where it was).  False when the section or the frame is
// not there.
bool copy_into_section(e2e::Driver& d, WindowHandle h, const std::string& name, int kind) {
  d.menu(kind == kKindHeader       ? "Page > Parts > Report header"
         : kind == kKindFooter     ? "Page > Parts > Report footer"
         : kind == kKindPageHeader ? "Page > Parts > Page header"
                                   : "Page > Parts > Page footer");
  d.settle();
  const std::vector<SeenSection> sections = shown_sections(d);
  const SeenSection* sec = of_kind(sections, kind);
  if (!sec) return false;
  const int32_t footer_y = sec->divider_y + sec->height / 400 / 2;
  std::optional<SectionField> field;
  for (const SectionField& f : section_fields(d, kKindBody))
    if (f.name == name) field = f;
  if (!field) return false;
  d.click_window(h, field->x, field->y);
  d.settle();
  d.drag_window(h, field->x, field->y, field->x, footer_y, Qt::ShiftModifier);
  d.settle();
  return true;
}

bool copy_into_footer(e2e::Driver& d, WindowHandle h, const std::string& name) {
  return copy_into_section(d, h, name, kKindFooter);
}

// Shift held while a field's frame is dragged from the report's body into
// its footer leaves the frame where it was and puts a frame of that same
// field in the footer: the table gets no second field, and the file keeps
// the footer's frame bound to the field.
TEST(Designer, AShiftDragOfAFieldIntoTheReportFooterShowsThatFieldThere) {
  e2e::Session s("designer_footer_copy");
  const std::string file = s.make_database("Report.qb1", "Name,Salary\nAnn,100\nBob,250\n");
  std::vector<SectionField> body, footer;
  std::string fields;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    ASSERT_TRUE(copy_into_footer(d, h, "Salary")) << "the footer and the Salary frame in the body";
    d.snapshot("designer_footer_copy.png");
    body = section_fields(d, kKindBody);
    footer = section_fields(d, kKindFooter);
    fields = d.on_main([] {
      std::string out;
      DocumentWindow* w = e2e::active_window();
      WindowRecord* head = w ? section_head(dbwin_shown_chain(w)) : nullptr;
      for (TableDesc* t = head ? head->fields : nullptr; t; t = t->next)
        for (FieldDesc* f = t->fields; f; f = f->next) out += std::string(field_name(f) ? field_name(f) : "") + ",";
      return out;
    });
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  std::string body_names, footer_names;
  for (const SectionField& f : body) body_names += f.name + ",";
  for (const SectionField& f : footer) footer_names += f.name + ",";
  EXPECT_EQ(body_names, "Name,Salary,") << "the dragged frame stays in the body";
  EXPECT_EQ(footer_names, "Salary,") << "the footer shows the field itself";
  EXPECT_EQ(fields, "ID,Name,Salary,") << "no new field";
  int salary_frames = 0;
  for (const Seen& f : stored_frames(file)) {
    EXPECT_EQ(f.field_name.find("Salary_"), std::string::npos) << f.field_name;
    salary_frames += f.field_name == "Salary";
  }
  EXPECT_EQ(salary_frames, 2) << "the file keeps both frames of Salary";
}


// Prints through the printer's dialogue to a PDF file.
void print_report_to(e2e::Driver& d, const std::string& pdf) {
  d.menu("File > Print...");
  d.wait_dialogue("Print to");
  d.press_control("1117");  // Set
  d.wait_until("the printer's dialogue", [] {
    QWidget* m = QApplication::activeModalWidget();
    return m && m->inherits("QPrintDialog");
  });
  d.fill("filename", pdf);
  d.press("Print");
  d.wait_until("the PDF", [&] {
    struct stat st;
    return ::stat(pdf.c_str(), &st) == 0 && st.st_size > 1000;
  });
}

// A copy of the Age frame in the report's footer, made a Total from the
// Field menu, shows the sum of Age over the records: its frame is bound to
// a new Formula field "Summary" holding "Sum(...)" of Age, which the file
// keeps; the report view and the printed report show 247, not the first
// record's 34.  Chosen again, the Total goes and the frame shows Age.
// The formula of the layout's "Summary" field, the one a Summary entry of
// the Fields menu made ("" none).
std::string summary_formula(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    WindowRecord* head = w ? section_head(dbwin_shown_chain(w)) : nullptr;
    for (TableDesc* t = head ? head->fields : nullptr; t; t = t->next)
      for (FieldDesc* f = t->fields; f; f = f->next)
        if (field_name(f) && std::string(field_name(f)) == "Summary" && !f->expression.empty())
          return std::string(f->expression.bytes());
    return std::string();
  });
}

// A Formula field whose result is a number (Amount = Qty * Price) is
// totalled like one: Fields > Summary > Total is offered for its frame in
// the report footer (it was shaded, the formula not yet worked out), and
// Attach field is there for the frame selected.
TEST(Designer, AFormulaFieldsFrameInTheFooterOffersItsTotal) {
  e2e::Session s("designer_formula_total");
  const std::string file = s.path("Shop.qb1");
  const std::string csv = s.write_file("shop.csv", "Item,Qty,Price\nPen,2,1.5\nInk,3,4\n");
  for (const std::string& step :
       {"new '" + file + "'",
        "sql '" + file + "' 'Create Table Shop (Item Text, Qty Integer, Price Real, Amount Formula (Qty * Price))'",
        "merge '" + csv + "' '" + file + "' Shop"}) {
    const e2e::ToolOutput made = e2e::qbtool(step);
    ASSERT_EQ(made.status, 0) << step << ": " << made.out;
  }
  bool total = false, attach = false;
  std::string formula;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    ASSERT_TRUE(copy_into_footer(d, h, "Amount")) << "the footer and the Amount frame in the body";
    const std::vector<SectionField> copies = section_fields(d, kKindFooter);
    ASSERT_EQ(copies.size(), 1u);
    d.click_window(h, copies[0].x, copies[0].y);
    d.settle();
    total = d.menu_enabled("Fields > Summary > Total");
    attach = d.menu_enabled("Fields > Attach field > Amount");
    d.menu("Fields > Summary > Total");
    d.settle();
    formula = summary_formula(d);
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(total) << "Total is offered for a formula with a number for its result";
  EXPECT_TRUE(attach) << "Attach field is offered for the frame selected";
  EXPECT_EQ(formula.rfind("Sum('", 0), 0u) << formula;
}

// Ages.qb1 in the session's folder: a table People whose Age is an Integer
// field, holding the records of `csv` (first line the field names); its path.
std::string ages_database(e2e::Session& s, const std::string& csv) {
  const std::string file = s.path("Ages.qb1");
  const std::string rows = s.write_file("ages.csv", csv);
  for (const std::string& step :
       {"new '" + file + "'", "sql --syntax 2 '" + file + "' \"CREATE TABLE 'People' ('Name' Text, 'Age' Integer)\"",
        "merge '" + rows + "' '" + file + "' People"}) {
    const e2e::ToolOutput made = e2e::qbtool(step);
    EXPECT_EQ(made.status, 0) << step << ": " << made.out;
  }
  return file;
}

// The body's frame of `field` copied into a new report footer and made its
// Total (Fields > Summary > Total) in the report designed in `h`; false
// when the footer or the copy is not there.
bool make_footer_total(e2e::Driver& d, WindowHandle h, const std::string& field) {
  if (!copy_into_footer(d, h, field)) return false;
  const std::vector<SectionField> copies = section_fields(d, kKindFooter);
  if (copies.size() != 1u) return false;
  d.click_window(h, copies[0].x, copies[0].y);
  d.settle();
  d.menu("Fields > Summary > Total");
  d.settle();
  return true;
}

TEST(Designer, ATotalInTheReportFooterSumsTheFieldOverTheRecords) {
  e2e::Session s("designer_footer_total");
  // A table whose Age is an Integer field, with four records.
  const std::string file = ages_database(s, "Name,Age\nAnn,34\nBob,51\nCy,72\nDi,90\n");
  std::string footer_names, again_names, formula;
  const int designed = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    ASSERT_TRUE(copy_into_footer(d, h, "Age")) << "the footer and the Age frame in the body";
    const std::vector<SectionField> copies = section_fields(d, kKindFooter);
    ASSERT_EQ(copies.size(), 1u);
    // Chosen twice: the Total comes and goes.
    d.click_window(h, copies[0].x, copies[0].y);
    d.settle();
    d.menu("Fields > Summary > Total");
    d.settle();
    d.menu("Fields > Summary > Total");
    d.settle();
    for (const SectionField& f : section_fields(d, kKindFooter)) again_names += f.name + ",";
    d.menu("Fields > Summary > Total");
    d.settle();
    for (const SectionField& f : section_fields(d, kKindFooter)) footer_names += f.name + ",";
    formula = summary_formula(d);
    d.snapshot("designer_footer_total.png");
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(designed, 0);
  EXPECT_EQ(again_names, "Age,") << "Total chosen again shows the field itself";
  EXPECT_EQ(footer_names, "Summary,") << "the footer's frame shows the summary field";
  EXPECT_EQ(formula.rfind("Sum('", 0), 0u) << formula;
  EXPECT_NE(formula.find("Age')"), std::string::npos) << formula;
  int summaries = 0;
  for (const Seen& f : stored_frames(file)) summaries += f.field_name == "Summary";
  EXPECT_EQ(summaries, 1) << "the file keeps the footer's frame bound to the summary";

  const std::string pdf = s.path("ages.pdf");
  const int browsed = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > Report");
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    d.snapshot("designer_footer_total_browsed.png");
    print_report_to(d, pdf);
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(browsed, 0);
  const ToolRun text = run_tool("pdftotext -layout '" + pdf + "' - 2>&1");
  EXPECT_NE(text.out.find("247"), std::string::npos) << "the footer's total\n" << text.out;
  // The body's four ages and the total: the first record's age only once.
  size_t ann = 0;
  for (size_t at = text.out.find("34"); at != std::string::npos; at = text.out.find("34", at + 1)) ++ann;
  EXPECT_EQ(ann, 1u) << text.out;
}

// Edit > Insert > Page number and Page count, chosen from the bar while a
// label of the report's page footer is typed, put the page's number and the
// number of pages in it: the file keeps the label with the two codes, and
// each printed page shows "Page N of M" with its own number.
TEST(Designer, PageNumberAndPageCountFromTheInsertMenuPrintOnEachPage) {
  e2e::Session s("designer_page_numbers");
  std::string csv = "Name,Town\n";
  for (int i = 1; i <= 40; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Report.qb1", csv);
  bool offered = false;
  const int designed = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    d.menu("Page > Parts > Page footer");
    d.settle();
    const std::vector<SeenSection> sections = shown_sections(d);
    const SeenSection* sec = of_kind(sections, kKindPageFooter);
    ASSERT_NE(sec, nullptr);
    d.click_window(h, kLabelTool.x, kLabelTool.y);
    d.click_window(h, 700, sec->divider_y + sec->height / 400 / 2);
    d.type("Page ");
    offered = d.menu_enabled("Edit > Insert > Page number") && d.menu_enabled("Edit > Insert > Page count");
    d.menu("Edit > Insert > Page number");
    d.type(" of ");
    d.menu("Edit > Insert > Page count");
    d.settle();
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.settle();
    d.snapshot("designer_page_numbers.png");
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  ASSERT_EQ(designed, 0);
  EXPECT_TRUE(offered) << "the Insert menu offers both while a label is typed";
  const std::string codes = std::string("Page ") + char(kCodePageNumber) + " of " + char(kCodePageCount);
  EXPECT_TRUE(has_label(stored_frames(file), codes)) << "the file keeps the label with the page codes";
  const std::string pdf = s.path("report.pdf");
  int32_t pages = 0;
  const int printed = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    pages = d.on_main([] { return e2e::active_window()->list.format.pages; });
    d.snapshot("designer_page_numbers_browsed.png");
    print_report_to(d, pdf);
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(printed, 0);
  ASSERT_GE(pages, 2) << "forty records take more than a page";
  for (int32_t page = 1; page <= pages; ++page) {
    const std::string n = std::to_string(page);
    const ToolRun text = run_tool("pdftotext -f " + n + " -l " + n + " '" + pdf + "' - 2>&1");
    EXPECT_NE(text.out.find("Page " + n + " of " + std::to_string(pages)), std::string::npos)
        << "page " << n << ":\n" << text.out;
  }
}

// A sorted or searched window reads its records through a query, whose
// fields stand for the table's: the footer's Total is still the sum, over
// the records the window shows, in the report view and on the printed
// page, not the value of the record last drawn.
TEST(Designer, ATotalInTheReportFooterSumsASortedOrSearchedWindowsRecords) {
  e2e::Session s("designer_footer_total_sorted");
  const std::string file = ages_database(s, "Name,Age\nAnn,34\nBob,51\nCy,72\nBobby,90\n");
  const int designed = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    ASSERT_TRUE(make_footer_total(d, h, "Age")) << "the footer and the Age frame in the body";
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  ASSERT_EQ(designed, 0);
  struct Case {
    const char* what;
    int view_kind;  // the sort (4) or search (5) view
    const char* typed;
    const char* total;
  };
  const Case cases[] = {{"sorted by name", 4, nullptr, "247"}, {"searched for Bob", 5, "Bob", "141"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = s.path(std::string("ages-") + std::to_string(c.view_kind) + ".pdf");
    const int browsed = s.run({file}, [&](e2e::Driver& d) {
      d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
      d.menu("View > View type > Report");
      d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
      d.settle();
      d.key(c.view_kind == 4 ? Qt::Key_F6 : Qt::Key_F4);
      d.wait_until("the query view", [&] { return e2e::active_view_kind() == c.view_kind; });
      d.settle();
      d.click_frame("Name");
      if (c.typed) d.type(c.typed);
      d.click_control("1101");  // Sort now, Search
      d.wait_until("the report view again", [] { return e2e::active_view_kind() == 3; });
      d.settle();
      d.snapshot(std::string("designer_footer_total_") + std::to_string(c.view_kind) + ".png");
      print_report_to(d, pdf);
      d.menu("File > Exit");
      if (!d.dialogue_title().empty()) d.press("Discard");
    });
    EXPECT_EQ(browsed, 0);
    // The footer is the page's last line: "Age", then the total.
    const ToolRun text = run_tool("pdftotext -layout '" + pdf + "' - 2>&1");
    std::string last;
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);)
      if (line.find_first_not_of(" \f") != std::string::npos) last = line;
    EXPECT_NE(last.find("Age"), std::string::npos) << text.out;
    EXPECT_EQ(last.substr(last.find_last_of(' ') + 1), c.total) << text.out;
  }
}

// The report view paints a report's footer as it paints its body: a label
// put in the footer in design shows there without the designer's dotted
// outline once the report is browsed, in the file opened again too.
TEST(Designer, AReportFooterIsBrowsedWithoutTheDesignersOutlines) {
  e2e::Session s("designer_footer_browsed");
  const std::string file = s.make_database("Report.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int designed = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    d.menu("Page > Parts > Report footer");
    d.settle();
    const std::vector<SeenSection> sections = shown_sections(d);
  const SeenSection* sec = of_kind(sections, kKindFooter);
    ASSERT_NE(sec, nullptr);
    const int32_t footer_y = sec->divider_y + sec->height / 400 / 2;
    d.click_window(h, kLabelTool.x, kLabelTool.y);
    d.settle();
    d.click_window(h, 700, footer_y);
    d.settle();
    d.type("The end");
    d.settle();
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    d.settle();
    d.wait_until("the label in the footer", [] {
      DocumentWindow* w = e2e::active_window();
      for (WindowRecord* r = w ? section_head(dbwin_shown_chain(w)) : nullptr; r; r = r->next)
        if (section_kind_index(r->flags) == kKindFooter)
          for (LayoutObject* o = r->objects; o; o = o->next)
            if (o->frame) return true;
      return false;
    });
    ASSERT_EQ(section_frames(d, kKindFooter).size(), 1u);
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(designed, 0);
  // Outlines of the frames of the copy the report view paints from:
  // "section:text," for each frame that would show one.
  std::string outlined, footer_texts;
  const int browsed = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > Report");
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    d.snapshot("designer_footer_browsed.png");
    d.on_main([&] {
      DocumentWindow* w = e2e::active_window();
      PageLayoutCopy copy;
      if (!w || copy.make(dbwin_shown_chain(w))) return 0;
      const auto walk = [&](const char* name, WindowRecord* r, bool footer) {
        for (; r; r = r->next)
          for (LayoutObject* o = r->objects; o; o = o->next) {
            if (!o->frame || (o->flags & kObjHidden)) continue;
            if (footer) footer_texts += o->frame->text + ",";
            if (layout_object_decorations(r->flags, o) & kDecoOutline) outlined += std::string(name) + ":" + o->frame->text + ",";
          }
      };
      walk("body", copy.body(), false);
      walk("footer", copy.section(kPrintSummary), true);
      return 0;
    });
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(browsed, 0);
  EXPECT_EQ(footer_texts, "The end,") << "the footer's label, kept by the file";
  EXPECT_EQ(outlined, "") << "frames browsed with the designer's outline";
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The layout of `file` made a report in design, with each section of the
// list opened from the Page menu and given a label, then saved.
void design_report_labels(e2e::Session& s, const std::string& file, const std::vector<std::pair<int, std::string>>& labels) {
  const int designed = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    for (const auto& [kind, text] : labels) {
      d.menu(kind == kKindHeader ? "Page > Parts > Report header"
             : kind == kKindFooter ? "Page > Parts > Report footer"
             : kind == kKindPageHeader ? "Page > Parts > Page header" : "Page > Parts > Page footer");
      d.settle();
    }
    for (const auto& [kind, text] : labels) {
      const std::vector<SeenSection> all = shown_sections(d);
      const SeenSection* sec = of_kind(all, kind);
      ASSERT_NE(sec, nullptr) << kind;
      d.click_window(h, kLabelTool.x, kLabelTool.y);
      d.click_window(h, 700, sec->divider_y + sec->height / 400 / 2);
      d.type(text);
      d.settle();
      d.click_window(h, kSelectTool.x, kSelectTool.y);
      d.settle();
      ASSERT_EQ(section_frames(d, kind).size(), 1u) << kind;
    }
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  ASSERT_EQ(designed, 0);
}

// The texts of the frames a page strip of the active window shows ("a,b,").
std::string strip_texts(e2e::Driver& d, int slot) {
  return d.on_main([slot] {
    std::string out;
    DocumentWindow* w = e2e::active_window();
    WindowRecord* r = w ? dbwin_strip_section(w, slot) : nullptr;
    for (LayoutObject* o = r ? r->objects : nullptr; o; o = o->next)
      if (o->frame) out += o->frame->text + ",";
    return out;
  });
}

// The number a page-number field of the active window's strips shows.
std::string strip_page(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    return w ? std::to_string(w->strips.page + 1) : std::string();
  });
}

// Pixels of a strip's picture darker than its ground: the text drawn in it.
int strip_ink(e2e::Driver& d, int slot) {
  return d.on_main([slot] {
    DocumentWindow* w = e2e::active_window();
    HostWindow* host = w && w->panes[slot].pane ? window_host(w->panes[slot].pane) : nullptr;
    QWidget* widget = host ? qt_host_widget(host) : nullptr;
    if (!widget) return -1;
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if (qGray(picture.pixel(x, y)) < 96) ++n;
    return n;
  });
}

// A report's header and footer shown with the list of its records: the
// header in the strip above the records and the footer in the strip below,
// each drawn with its label; a click there is taken without complaint; the
// report view (which lays them out on its pages itself) has no strips, and
// the layout in the file keeps both sections.
TEST(Designer, AListShowsItsReportHeaderAndFooterInStripsAboveAndBelowTheRecords) {
  e2e::Session s("designer_page_strips");
  const std::string file = s.make_database("Report.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  ASSERT_NO_FATAL_FAILURE(design_report_labels(s, file, {{kKindHeader, "Staff list"}, {kKindFooter, "The end"}}));
  std::string header, footer, after_report;
  int header_ink = -1, footer_ink = -1;
  bool complained = true;
  const int browsed = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > All records");
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    d.snapshot("designer_page_strips.png");
    header = strip_texts(d, kPaneHeader);
    footer = strip_texts(d, kPaneFooter);
    header_ink = strip_ink(d, kPaneHeader);
    footer_ink = strip_ink(d, kPaneFooter);
    // A click on the header's label: the strip's own layout events take it.
    const WindowHandle strip = d.on_main([] { return e2e::active_window()->panes[kPaneHeader].pane; });
    if (strip) {
      const auto at = d.on_main([] {
        DocumentWindow* w = e2e::active_window();
        WindowRecord* r = dbwin_strip_section(w, kPaneHeader);
        int32_t box[4] = {};
        if (r && r->objects) layout_box_to_window(r, r->objects->box, w->scale > 0 ? w->scale : 0.0025, box);
        return std::pair<int32_t, int32_t>((box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
      });
      d.click_window(strip, at.first, at.second);
      d.settle();
      complained = d.dialogue_open();
      if (complained) d.press("OK");
    }
    d.menu("View > View type > Report");
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    after_report = strip_texts(d, kPaneHeader) + (d.on_main([] {
                     return e2e::active_window()->panes[kPaneHeader].pane != 0;
                   }) ? "strip" : "");
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(browsed, 0);
  EXPECT_EQ(header, "Staff list,");
  EXPECT_EQ(footer, "The end,");
  EXPECT_GT(header_ink, 20) << "the header's label is drawn in its strip";
  EXPECT_GT(footer_ink, 20) << "the footer's label is drawn in its strip";
  EXPECT_FALSE(complained) << "a click in the strip was answered with an error";
  EXPECT_EQ(after_report, "") << "the report view lays its sections out itself";
  // Every section of the stored layout, with its frames' texts.
  std::string stored;
  DatabaseHandle* db = nullptr;
  ASSERT_TRUE(dbfile_open(&db, file.c_str(), kKindAny).ok());
  ASSERT_TRUE(dbfile_ensure_loaded(db, false).ok());
  int32_t grid[10];
  LayoutEntry* entry = db->catalogue->layouts;
  ASSERT_TRUE(entry && cat_layout_open_chain(entry, grid, 0).ok() && entry->chain);
  for (WindowRecord* r = section_head(static_cast<WindowRecord*>(entry->chain)); r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->frame && !o->field) stored += std::to_string(section_kind_index(r->flags)) + ":" + o->frame->text + ",";
  dbfile_close(db, Err()).ignore();
  EXPECT_NE(stored.find("0:Staff list,"), std::string::npos) << stored;
  EXPECT_NE(stored.find("4:The end,"), std::string::npos) << "the file keeps both sections whole: " << stored;
}

// The picture of the active window, and where in it a point of its work
// area shows (null picture when it is not shown).
struct WindowPicture {
  QImage image;
  QWidget* widget = nullptr;
  WindowHandle handle = 0;  // 0: the active window
  QPoint at(int32_t work_x, int32_t work_y) const {
    int32_t cx = 0, cy = 0;
    WindowState st;
    const WindowHandle h = handle ? handle : e2e::active_handle();
    if (!widget || !window_work_to_client(h, work_x, work_y, &cx, &cy) || wimp_get_window_state(h, &st))
      return QPoint(-1, -1);
    const DevicePoint p = os_point_to_screen(st.visible[0] + 2 * cx, st.visible[3] - 2 * cy);
    return widget->mapFromGlobal(QPoint(p.x, p.y));
  }
};
// `on_screen`: the pixels the screen shows now, as the window last sent
// them, rather than the window painted afresh for the picture (which would
// draw whatever an update missed).
WindowPicture window_picture(bool on_screen = false) {
  WindowPicture out;
  HostWindow* host = window_host(e2e::active_handle());
  out.widget = host ? qt_host_widget(host) : nullptr;
  if (!out.widget) return out;
  if (!on_screen) {
    out.image = out.widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return out;
  }
  const QPoint corner = out.widget->mapToGlobal(QPoint(0, 0));
  if (QScreen* screen = out.widget->screen())
    out.image = screen->grabWindow(0, corner.x(), corner.y(), out.widget->width(), out.widget->height())
                    .toImage()
                    .convertToFormat(QImage::Format_ARGB32);
  return out;
}

// The picture of a strip of the active window (null when it has none).
WindowPicture strip_picture(int slot) {
  WindowPicture out;
  DocumentWindow* w = e2e::active_window();
  out.handle = w ? w->panes[slot].pane : 0;
  HostWindow* host = out.handle ? window_host(out.handle) : nullptr;
  out.widget = host ? qt_host_widget(host) : nullptr;
  if (out.widget) out.image = out.widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  return out;
}

// Dark pixels (the ink of a dotted outline) on the four edges of a box of
// the picture, given in work-area units: the ring one pixel either side of
// each edge.
int outline_ink(const WindowPicture& picture, const int32_t box[4]) {
  const QPoint a = picture.at(box[0], box[3]), b = picture.at(box[2], box[1]);
  if (a.x() < 0 || picture.image.isNull()) return -1;
  int n = 0;
  auto dark = [&](int x, int y) {
    return picture.image.rect().contains(x, y) && qGray(picture.image.pixel(x, y)) < 128;
  };
  for (int d = -1; d <= 1; ++d) {
    for (int x = a.x(); x <= b.x(); ++x) n += dark(x, a.y() + d) + dark(x, b.y() + d);
    for (int y = a.y() + 2; y <= b.y() - 2; ++y) n += dark(a.x() + d, y) + dark(b.x() + d, y);
  }
  return n;
}

// The work-area boxes of the label frames of the active window's sections
// of a kind (the live chain's).
std::vector<std::array<int32_t, 4>> section_label_boxes(int kind) {
  std::vector<std::array<int32_t, 4>> out;
  DocumentWindow* w = e2e::active_window();
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  for (WindowRecord* r = chain ? chain->next : nullptr; r; r = r->next) {
    if (section_kind_index(r->flags) != kind) continue;
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->frame || o->field) continue;
      std::array<int32_t, 4> box{};
      layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : 0.0025, box.data());
      out.push_back(box);
    }
  }
  return out;
}

// The one-record window of a report shows its header in a strip above the
// record and its footer in a strip at the window's foot, each drawn with its
// label; the record stands right below the header strip, or the page header
// when there is one (no empty place of the header's height between them),
// and its frames take clicks and typing as without strips: the value typed
// is stored in the file.  The page header and footer the window shows carry
// no designer's outlines.  The list of the records shows no page header:
// the first row stands right under the header strip, not below a grey band,
// and a click on a row's place makes that row's record current.
void record_window_strips(const std::vector<std::pair<int, std::string>>& labels) {
  SCOPED_TRACE(std::to_string(labels.size()) + " sections");
  e2e::Session s("designer_record_strips_" + std::to_string(labels.size()));
  const std::string file = s.make_database("Report.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  ASSERT_NO_FATAL_FAILURE(design_report_labels(s, file, labels));
  std::string header, footer;
  int header_ink = -1, footer_ink = -1;
  int32_t strip_height = 0, page_header = 0, town_top = 0, name_top = 0;
  std::vector<int> outlines;
  int grey_under_strip = -1, sampled_under_strip = 0, clicked_row = -1;
  std::string typed;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > One record");
    d.wait_until("the record window", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("designer_record_strips_" + std::to_string(labels.size()) + ".png");
    header = strip_texts(d, kPaneHeader);
    footer = strip_texts(d, kPaneFooter);
    header_ink = strip_ink(d, kPaneHeader);
    footer_ink = strip_ink(d, kPaneFooter);
    strip_height = d.on_main([] { return e2e::active_window()->margins[kMarginHeader]; });
    // The page header's place in the window (OS units).
    page_header = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      return int32_t(window_pane_of_kind(w->view->first_chain, kKindPageHeader) * (w->scale > 0 ? w->scale : 0.0025));
    });
    // The labels of the page header and footer: no outline round them.
    outlines = d.on_main([] {
      std::vector<int> inks;
      const WindowPicture picture = window_picture();
      for (int kind : {kKindPageHeader, kKindPageFooter})
        for (const auto& box : section_label_boxes(kind)) inks.push_back(outline_ink(picture, box.data()));
      return inks;
    });
    // The frame's top from the top of the window's visible area.
    name_top = d.on_main([] {
      int32_t box[4] = {};
      WindowState st;
      if (!e2e::frame_box("Name", box) || !wimp_get_window_state(e2e::active_handle(), &st).ok()) return 0;
      return box[3] - st.scroll_y;
    });
    int32_t box[4] = {};
    // The town typed into its frame, past the last frame: stored.
    d.click_frame_along("Town", 0.9);
    d.settle();
    d.type(" Moor");
    typed = d.shown("Town");
    d.key(Qt::Key_Return);
    d.settle();
    d.on_main([&] { return e2e::frame_box("Town", box); });
    town_top = box[3];
    // The list: the rows of pixels right under the header strip, on the
    // page left of the labels, are the current record's pale blue row.
    d.menu("View > View type > All records");
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    d.snapshot("designer_record_strips_list_" + std::to_string(labels.size()) + ".png");
    d.on_main([&] {
      DocumentWindow* w = e2e::active_window();
      HostWindow* host = w->panes[kPaneHeader].pane ? window_host(w->panes[kPaneHeader].pane) : nullptr;
      QWidget* strip = host ? qt_host_widget(host) : nullptr;
      const WindowPicture picture = window_picture();
      if (!strip || picture.image.isNull()) return 0;
      const QPoint corner = picture.widget->mapFromGlobal(strip->mapToGlobal(QPoint(0, strip->height())));
      grey_under_strip = 0;
      for (int y = corner.y() + 1; y <= corner.y() + 12; ++y)
        for (int x = corner.x() + strip->width() / 8; x < corner.x() + strip->width() / 4; ++x) {
          if (!picture.image.rect().contains(x, y)) continue;
          const QRgb p = picture.image.pixel(x, y);
          ++sampled_under_strip;
          // Grey: red, green and blue alike; the row's blue is not.
          if (std::abs(qRed(p) - qBlue(p)) < 12 && std::abs(qGreen(p) - qBlue(p)) < 12) ++grey_under_strip;
        }
      return 0;
    });
    // A click left of the second row's labels makes its record current.
    const auto second = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      int32_t row[4] = {}, os[4] = {};
      dbwin_list_row_box(w, 1, row);
      layout_box_to_window(w->view->first_chain, row, w->scale > 0 ? w->scale : 0.0025, os);
      return std::pair<int32_t, int32_t>(os[0] + (os[2] - os[0]) / 8, (os[1] + os[3]) / 2);
    });
    d.click_window(d.on_main([] { return e2e::active_handle(); }), second.first, second.second);
    d.settle();
    clicked_row = d.on_main([] { return e2e::active_window()->list.highlighted; });
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(header, "Staff list,");
  EXPECT_EQ(footer, "The end,");
  EXPECT_GT(header_ink, 20) << "the header's label is drawn in its strip";
  EXPECT_GT(footer_ink, 20) << "the footer's label is drawn in its strip";
  // Work-area y from the top, negative downwards: the first frame is below
  // the strip and the page header, and less than half a header's height
  // below them.
  ASSERT_GT(strip_height, 0);
  const int32_t above = strip_height + page_header;
  EXPECT_LE(name_top, -above) << "the record's frames are not under the strip";
  EXPECT_GT(name_top, -above - strip_height / 2) << "no empty place of the header's height above the record";
  EXPECT_LT(town_top, name_top);
  EXPECT_EQ(typed, "Leeds Moor");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Town"), "Leeds Moor");
  // Each label of the page header and footer: at most 4 dark pixels on the
  // ring round its box (text touching an edge), where a dotted outline
  // puts one on every other pixel.
  const bool page_sections = page_header > 0;
  EXPECT_EQ(outlines.size(), page_sections ? 2u : 0u);
  for (int ink : outlines) {
    EXPECT_GE(ink, 0) << "the label is in sight";
    EXPECT_LE(ink, 4) << "a designer's outline round a label of the page header or footer";
  }
  // At most 2% of the pixels right under the list's header strip are grey.
  ASSERT_GT(sampled_under_strip, 0);
  EXPECT_LE(grey_under_strip * 50, sampled_under_strip) << "a grey band between the header strip and the first row";
  EXPECT_EQ(clicked_row, 1) << "a click on the second row's place";
}

TEST(Designer, TheRecordWindowShowsItsReportHeaderAndFooterInStrips) {
  record_window_strips({{kKindHeader, "Staff list"}, {kKindFooter, "The end"}});
  record_window_strips({{kKindHeader, "Staff list"},
                        {kKindPageHeader, "Every page"},
                        {kKindPageFooter, "Foot of page"},
                        {kKindFooter, "The end"}});
}

// The strips show what the report's pages show: a field copied into the
// report header shows the current record's value, moving with the record
// as the Down key and the tool column move it, and page-number fields the
// page it prints on; a Total in the report footer the sum over every
// record, a value typed in counted in once the record is stored; in the
// one-record window and in the list.
// A People table of `count` records (Name "PersonN", Age N, from 1) made
// by qbtool, its report laid out in design: the Name field copied into the
// report header, and a Total of Age in the report footer; saved.  The sum
// of the ages goes to `*sum`.
void design_strip_values(e2e::Session& s, const std::string& file, int count, int64_t* sum) {
  std::string csv = "Name,Age\n";
  *sum = 0;
  for (int i = 1; i <= count; ++i) {
    csv += "Person" + std::to_string(i) + "," + std::to_string(i) + "\n";
    *sum += i;
  }
  ASSERT_EQ(ages_database(s, csv), file) << "the table is made where the caller looks for it";
  const int designed = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    ASSERT_TRUE(copy_into_section(d, h, "Name", kKindHeader));
    ASSERT_TRUE(make_footer_total(d, h, "Age"));
    d.snapshot("designer_strip_values_design.png");
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  ASSERT_EQ(designed, 0);
}

TEST(Designer, TheStripsShowTheCurrentRecordsValuesTotalsAndPage) {
  e2e::Session s("designer_strip_values");
  const std::string file = s.path("Ages.qb1");
  int64_t sum = 0;
  ASSERT_NO_FATAL_FAILURE(design_strip_values(s, file, 60, &sum));
  std::vector<std::string> header, footer, listed;
  std::string page_shown;
  int32_t pages = 0;
  int footer_ink = -1, strip_outline = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > One record");
    d.wait_until("the record window", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("designer_strip_values_first.png");
    header.push_back(strip_texts(d, kPaneHeader));
    footer.push_back(strip_texts(d, kPaneFooter));
    footer_ink = strip_ink(d, kPaneFooter);
    // The field's copy in the header strip: drawn with its own border, not
    // the designer's dotted outline.
    strip_outline = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      WindowRecord* r = dbwin_strip_section(w, kPaneHeader);
      const WindowPicture picture = strip_picture(kPaneHeader);
      for (LayoutObject* o = r ? r->objects : nullptr; o; o = o->next) {
        if (!o->field) continue;
        int32_t box[4] = {};
        layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : 0.0025, box);
        return outline_ink(picture, box);
      }
      return -1;
    });
    page_shown += strip_page(d) + ",";
    d.key(Qt::Key_Down);
    d.settle();
    header.push_back(strip_texts(d, kPaneHeader));
    d.click_control("1105");  // >|: the last record
    d.settle();
    d.snapshot("designer_strip_values_last.png");
    header.push_back(strip_texts(d, kPaneHeader));
    page_shown += strip_page(d) + ",";
    // The last age made 600: stored as the record is left.
    d.click_frame_along("Age", 0.9);
    d.settle();
    d.type("0");
    d.click_control("1102");  // <: the record before
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    header.push_back(strip_texts(d, kPaneHeader));
    footer.push_back(strip_texts(d, kPaneFooter));
    d.menu("View > View type > Report");
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    pages = d.on_main([] { return e2e::active_window()->list.format.pages; });
    // The list's strips likewise.
    d.menu("View > View type > All records");
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    d.click_control("1101");  // |<: the first record
    d.settle();
    listed.push_back(strip_texts(d, kPaneHeader));
    d.click_control("1104");  // >: the next record
    d.settle();
    d.snapshot("designer_strip_values_list.png");
    listed.push_back(strip_texts(d, kPaneHeader));
    listed.push_back(strip_texts(d, kPaneFooter));
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  ASSERT_GT(pages, 1) << "sixty records take more than one page";
  ASSERT_EQ(header.size(), 4u);
  // Each strip's frames: the field's copy and its label.
  EXPECT_EQ(header[0], "Person1,Name,");
  EXPECT_EQ(header[1], "Person2,Name,");
  EXPECT_EQ(header[2], "Person60,Name,");
  EXPECT_EQ(header[3], "Person59,Name,");
  EXPECT_EQ(page_shown, "1," + std::to_string(pages) + ",") << "the page of the first and of the last record";
  ASSERT_EQ(footer.size(), 2u);
  EXPECT_EQ(footer[0], std::to_string(sum) + ",Age,") << "the total over every record";
  EXPECT_EQ(footer[1], std::to_string(sum + 540) + ",Age,") << "the total with the age stored";
  EXPECT_EQ(e2e::stored_cell(file, "60", "Age"), "600");
  EXPECT_EQ(listed, (std::vector<std::string>{"Person1,Name,", "Person2,Name,", std::to_string(sum + 540) + ",Age,"}))
      << "the list window's strips";
  EXPECT_GT(footer_ink, 20) << "the total is drawn in its strip";
  EXPECT_GE(strip_outline, 0) << "the field's copy is in sight";
  EXPECT_LE(strip_outline, 4) << "a designer's outline round the field's copy in the strip";
}

// The white along a line of a picture right of `from` (the tool column's
// boxes left of it are white too): its first and last pixel that are white
// (-1, -1 for none).
std::pair<int, int> white_run(const QImage& picture, int y, int from) {
  int first = -1, last = -1;
  for (int x = std::max(from, 0); y >= 0 && y < picture.height() && x < picture.width(); ++x)
    if ((picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

// The list of a report's records lines its rows up with the header and
// footer strips above and below them: seen at 50% (the whole page across
// the window), a row's white ground starts and ends where each strip's
// does, within a pixel, in the window's picture as the screen shows it.
// The list position bar left of the rows shows its knob there (it was an
// empty trough, a double line down the rows' left edge).
TEST(Designer, TheListsRowsLineUpWithItsStripsBesideItsPositionBar) {
  e2e::Session s("designer_strip_rows");
  std::string csv = "Name,Town\n";
  for (int i = 1; i <= 6; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Report.qb1", csv);
  ASSERT_NO_FATAL_FAILURE(design_report_labels(s, file, {{kKindHeader, "Staff list"}, {kKindFooter, "The end"}}));
  std::pair<int, int> header{-1, -1}, footer{-1, -1};
  std::vector<std::pair<int, int>> rows;
  int knob_ink = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > All records");
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.menu("View > Zoom...");
    d.wait_dialogue("Zoom");
    d.fill("1103", "50");
    d.press_control("1105");
    d.wait_until("the window at 50%", [] { return e2e::active_window() && e2e::active_window()->zoom == 50; });
    d.settle();
    const QImage picture(QString::fromStdString(d.snapshot("designer_strip_rows.png")));
    ASSERT_FALSE(picture.isNull());
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    // Each row's box in the work area.
    auto row_box = [&d](int row) {
      return d.on_main([row] {
        DocumentWindow* w = e2e::active_window();
        int32_t layout[4] = {}, work[4] = {};
        dbwin_list_row_box(w, row, layout);
        layout_box_to_window(w->view->first_chain, layout, w->scale, work);
        return std::array<int32_t, 4>{work[0], work[1], work[2], work[3]};
      });
    };
    // From 16 pixels left of the rows' place.
    const int from = d.snapshot_point(h, row_box(1)[0], row_box(1)[3]).x() - 16;
    // A line three pixels into each strip, and three pixels below the top
    // of each row but the current one (its ground is the highlight).
    for (int slot : {kPaneHeader, kPaneFooter}) {
      const WindowHandle strip = d.on_main([slot] { return e2e::active_window()->panes[slot].pane; });
      ASSERT_NE(strip, 0) << slot;
      const QPoint top = d.snapshot_point(strip, 0, 0);
      (slot == kPaneHeader ? header : footer) = white_run(picture, top.y() + 3, from);
    }
    for (int row = 1; row < 4; ++row)
      rows.push_back(white_run(picture, d.snapshot_point(h, row_box(row)[0], row_box(row)[3]).y() + 3, from));
    // The list position bar beside the rows: its knob (the current row's
    // place) drawn between the strips.
    const std::array<int32_t, 4> knob = d.on_main([] {
      const Slider& bar = e2e::active_window()->list_bar;
      return std::array<int32_t, 4>{bar.knob[0], bar.knob[1], bar.knob[2], bar.knob[3]};
    });
    const QRect k = QRect(d.snapshot_point(h, knob[0], knob[3]), d.snapshot_point(h, knob[2], knob[1])).normalized();
    const int header_bottom = d.snapshot_point(d.on_main([] { return e2e::active_window()->panes[kPaneHeader].pane; }), 0, 0).y();
    knob_ink = 0;
    for (int y = std::max(k.top(), header_bottom); y <= k.bottom() && y < picture.height(); ++y)
      for (int x = std::max(k.left(), 0); x <= k.right() && x < picture.width(); ++x)
        knob_ink += qGray(picture.pixel(x, y)) < 64;
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  ASSERT_GE(header.first, 0) << "the header strip's white ground";
  ASSERT_GE(footer.first, 0) << "the footer strip's white ground";
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    ASSERT_GE(row.first, 0) << "a row's white ground";
    for (const auto& strip : {header, footer}) {
      EXPECT_LE(std::abs(row.first - strip.first), 1) << "the left edges of a row and a strip";
      EXPECT_LE(std::abs(row.second - strip.second), 1) << "the right edges of a row and a strip";
    }
  }
  EXPECT_GE(knob_ink, 10) << "the list bar's knob is drawn below the header strip";
}

// What a click left behind in the active window: the frames selected
// (the designer's handles) in its layout and its strips, and where the
// caret is ("body", "section", "strip" or "").
struct ClickTrace {
  int selected = -1;
  std::string caret;
};
ClickTrace click_trace(e2e::Driver& d) {
  return d.on_main([] {
    ClickTrace t;
    DocumentWindow* w = e2e::active_window();
    if (!w) return t;
    t.selected = 0;
    const LayoutFocus& focus = layout_focus();
    const LayoutFrame* frame = focus.edit_frame ? focus.edit_frame : focus.caret_frame;
    const WindowRecord* caret = frame && frame->owner ? frame->owner->owner : nullptr;
    for (WindowRecord* r = w->view->first_chain; r; r = r->next) {
      for (LayoutObject* o = r->objects; o; o = o->next) t.selected += (o->flags & kObjSelected) != 0;
      if (caret == r) t.caret = r == w->view->first_chain ? "body" : "section";
    }
    for (int slot : {kPaneHeader, kPaneFooter})
      for (WindowRecord* r = dbwin_strip_section(w, slot); r; r = r->next) {
        for (LayoutObject* o = r->objects; o; o = o->next) t.selected += (o->flags & kObjSelected) != 0;
        if (caret == r) t.caret = "strip";
      }
    return t;
  });
}

// The middle of the first frame bound to a field (or with `label` the
// first label) in a section of the active window's layout (kind), or in a
// strip's copy (slot): work-area units of the window that shows it, and
// that window.
struct FramePlace {
  WindowHandle window = 0;
  int32_t x = 0, y = 0;
};
FramePlace field_place(e2e::Driver& d, int kind, int slot, bool label = false) {
  return d.on_main([kind, slot, label] {
    FramePlace p;
    DocumentWindow* w = e2e::active_window();
    WindowRecord* r = nullptr;
    if (slot >= 0) {
      r = dbwin_strip_section(w, slot);
      p.window = w->panes[slot].pane;
    } else {
      for (WindowRecord* s = w->view->first_chain->next; s && !r; s = s->next)
        if (section_kind_index(s->flags) == kind) r = s;
      p.window = w->handle;
    }
    for (LayoutObject* o = r ? r->objects : nullptr; o; o = o->next) {
      if (!o->frame || (o->field != nullptr) == label) continue;
      int32_t box[4] = {};
      layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : 0.0025, box);
      p.x = (box[0] + box[2]) / 2;
      p.y = (box[1] + box[3]) / 2;
      return p;
    }
    p.window = 0;
    return p;
  });
}

// Clicks on the copies of a field in the one-record window's page header
// (drawn with the record) and in its report header strip are taken as
// clicks on a page's furniture at run time, not as the designer's: no
// frame is selected, no handles show, a Shift-drag copies nothing, a
// double-click edits no caption and the caret goes into none of them; a
// click on the record's own frame still puts the caret there, and what is
// typed is stored.
TEST(Designer, ClicksOnTheRecordWindowsPageHeaderAndStripsSelectNothing) {
  e2e::Session s("designer_strip_clicks");
  std::string csv = "Name,Town\n";
  for (int i = 1; i <= 3; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Report.qb1", csv);
  const int designed = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_as_report(d);
    ASSERT_TRUE(copy_into_section(d, h, "Name", kKindPageHeader));
    ASSERT_TRUE(copy_into_section(d, h, "Name", kKindHeader));
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  ASSERT_EQ(designed, 0);
  // (where, what the click left, the text of the record's Name after typing)
  std::vector<std::pair<std::string, ClickTrace>> clicked;
  std::vector<std::string> captions;
  std::string typed_body;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > One record");
    d.wait_until("the record window", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    for (const auto& [where, kind, slot] : {std::tuple<const char*, int, int>{"page header", kKindPageHeader, -1},
                                           std::tuple<const char*, int, int>{"header strip", kKindHeader, kPaneHeader}}) {
      const FramePlace p = field_place(d, kind, slot);
      ASSERT_NE(p.window, 0) << where;
      d.click_window(p.window, p.x, p.y);
      d.settle();
      d.snapshot(std::string("designer_strip_clicks_") + (slot < 0 ? "page" : "strip") + ".png");
      clicked.push_back({where, click_trace(d)});
      // Shift-drag: the designer would copy a frame.
      d.drag_window(p.window, p.x, p.y, p.x + 200, p.y - 40, Qt::ShiftModifier);
      d.settle();
      clicked.push_back({std::string(where) + " drag", click_trace(d)});
      // A double-click on the field's caption: the designer would edit it.
      const FramePlace caption = field_place(d, kind, slot, true);
      ASSERT_NE(caption.window, 0) << where;
      d.double_click_window(caption.window, caption.x, caption.y);
      d.settle();
      d.click_window(caption.window, caption.x, caption.y);
      d.settle();
      clicked.push_back({std::string(where) + " double-click", click_trace(d)});
      captions.push_back(d.on_main([kind, slot] {
        DocumentWindow* w = e2e::active_window();
        WindowRecord* r = nullptr;
        if (slot >= 0) r = dbwin_strip_section(w, slot);
        for (WindowRecord* s = w->view->first_chain->next; s && !r; s = s->next)
          if (section_kind_index(s->flags) == kind) r = s;
        std::string out;
        for (LayoutObject* o = r ? r->objects : nullptr; o; o = o->next)
          if (o->frame && !o->field) out += o->frame->text + ",";
        return out;
      }));
    }
    // The record's own Name frame takes the caret and the typing.
    d.click_frame_along("Name", 0.9);
    d.settle();
    clicked.push_back({"record", click_trace(d)});
    d.type("Z");
    d.settle();
    typed_body = d.shown("Name");
    d.click_control("1104");  // >: the record left, and stored
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(clicked.size(), 7u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(clicked[i].second.selected, 0) << clicked[i].first << ": a frame selected, its handles shown";
    EXPECT_EQ(clicked[i].second.caret, "") << clicked[i].first << ": the caret went into a copy";
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Name,", "Name,"})) << "the captions as designed";
  EXPECT_EQ(clicked[6].second.selected, 0) << "the record's frame";
  EXPECT_EQ(clicked[6].second.caret, "body") << "the record's own frame takes the caret";
  EXPECT_EQ(typed_body, "Person1Z");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Name"), "Person1Z") << "only what was typed into the record's frame";
  int frames = 0;
  for (const Seen& f : stored_frames(file)) frames += f.field_name == "Name";
  EXPECT_EQ(frames, 3) << "the file's layout keeps its three frames of Name: none copied by the drags";
}

void click_current_frame(e2e::Driver& d, const std::string& field, double along);

// How many times the active window's strips worked their totals out.
int32_t strip_totals_worked(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    return w ? w->strips.totals.worked : -1;
  });
}

// The footer strip's Total is worked out over the records when they
// change, not on every move: moving through the records (keys, the tool
// column's buttons) shows each record's values and page but leaves the
// total as it was, worked out no more; a value stored, a record deleted, a
// search and the subset switched off each give the total over the records
// the window then shows; the file keeps the stored value and the deletion.
TEST(Designer, TheStripsTotalIsWorkedOutAgainOnlyWhenTheRecordsChange) {
  e2e::Session s("designer_strip_totals");
  const std::string file = s.path("Ages.qb1");
  int64_t sum = 0;
  ASSERT_NO_FATAL_FAILURE(design_strip_values(s, file, 30, &sum));
  // (step, footer strip's texts, times worked out, header strip's texts)
  struct Step {
    std::string name, footer;
    int32_t worked = -1;
    std::string header;
  };
  std::vector<Step> steps;
  std::vector<int32_t> paged;  // the report view's totals worked out, as it goes
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > View type > One record");
    d.wait_until("the record window", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    auto note = [&](const std::string& name) {
      d.settle();
      d.snapshot("designer_strip_totals_" + std::to_string(steps.size()) + ".png");
      steps.push_back({name, strip_texts(d, kPaneFooter), strip_totals_worked(d), strip_texts(d, kPaneHeader)});
    };
    note("opened");
    for (int i = 0; i < 3; ++i) {
      d.key(Qt::Key_Down);
      d.settle();
    }
    note("down three");
    d.click_control("1105");  // >|
    note("last");
    d.click_control("1101");  // |<
    note("first");
    // Person1's age made 100, stored as the record is left.
    d.click_frame_along("Age", 0.9);
    d.settle();
    d.type("00");
    d.click_control("1104");  // >
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    note("stored");
    d.key(Qt::Key_Down);
    note("moved after the store");
    // Person2 deleted.
    d.click_control("1101");  // |<
    d.settle();
    d.click_control("1104");  // >
    note("second");
    d.click_control("1112");
    d.wait_dialogue("");
    d.press("Delete");
    note("deleted");
    d.key(Qt::Key_Up);
    note("moved after the delete");
    // The records aged under 11.
    d.menu("Query > Search...");
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.click_frame("Age");
    d.type("<11");
    d.click_control("1108");  // Find
    d.wait_until("the records found", [] { return e2e::active_view_kind() == 1; });
    note("searched");
    d.key(Qt::Key_Down);
    note("moved in the subset");
    d.click_control("1114");  // the subset off: every record again
    note("subset off");
    // The report's pages: their summary's total is worked out for the
    // first paint, not again as the records move and the pages are drawn
    // again, and again once a record is stored.
    d.menu("View > View type > Report");
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    auto pages_worked = [&d] { return d.on_main([] { return e2e::active_window()->list.totals.worked; }); };
    paged.push_back(pages_worked());
    d.click_control("1105");  // >|: the last page, where the summary is
    d.settle();
    paged.push_back(pages_worked());
    for (int i = 0; i < 3; ++i) {
      d.click_control("1102");  // <
      d.settle();
      d.on_main([] { return wimp_force_redraw(e2e::active_handle(), nullptr).ok(); });
      d.settle();
    }
    paged.push_back(pages_worked());
    click_current_frame(d, "Age", 0.9);
    d.settle();
    d.type("0");
    d.click_control("1105");  // >|: stored as the record is left
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    d.settle();
    paged.push_back(pages_worked());
    d.snapshot("designer_strip_totals_pages.png");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(steps.size(), 12u);
  auto footer = [](int64_t total) { return std::to_string(total) + ",Age,"; };
  const int64_t stored = sum + 99, deleted = stored - 2;
  const int64_t under_11 = 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10;  // Person1 is 100 now, Person2 gone
  // (step, the total shown, whether the records changed since the step before)
  struct Expected {
    const char* name;
    int64_t total;
    bool changed;
  };
  const Expected expected[] = {{"opened", sum, false},
                               {"down three", sum, false},
                               {"last", sum, false},
                               {"first", sum, false},
                               {"stored", stored, true},
                               {"moved after the store", stored, false},
                               {"second", stored, false},
                               {"deleted", deleted, true},
                               {"moved after the delete", deleted, false},
                               {"searched", under_11, true},
                               {"moved in the subset", under_11, false},
                               {"subset off", deleted, true}};
  ASSERT_GT(steps[0].worked, 0) << "the total is worked out on opening";
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(steps[i].name, expected[i].name);
    EXPECT_EQ(steps[i].footer, footer(expected[i].total)) << steps[i].name;
    if (i == 0) continue;
    // A move leaves the total worked out as it was; a change of the
    // records has it worked out again.
    if (expected[i].changed)
      EXPECT_GT(steps[i].worked, steps[i - 1].worked) << steps[i].name;
    else
      EXPECT_EQ(steps[i].worked, steps[i - 1].worked) << steps[i].name;
  }
  // The moves showed their records.
  EXPECT_EQ(steps[1].header, "Person4,Name,");
  EXPECT_EQ(steps[2].header, "Person30,Name,");
  EXPECT_EQ(steps[3].header, "Person1,Name,");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Age"), "100");
  EXPECT_EQ(steps[6].header, "Person2,Name,");
  ASSERT_EQ(paged.size(), 4u);
  EXPECT_GT(paged[1], 0) << "the report's total worked out for its page";
  EXPECT_EQ(paged[2], paged[1]) << "moves and redraws work the report's total out again";
  EXPECT_GT(paged[3], paged[2]) << "a stored value has the report's total worked out again";
  EXPECT_EQ(e2e::stored_cell(file, "27", "Age"), "270") << "typed into the third record from the end";
  const std::string records = e2e::records_of(file, "People");
  EXPECT_EQ(records.find("Person2\t"), std::string::npos) << "Person2 is deleted: " << records;
  EXPECT_NE(records.find("Person3\t"), std::string::npos) << records;
}

// The work-area box of the current record's frame of the field, where the
// active window draws it (in a list or on the pages, on its row's cell).
bool current_frame_box(const std::string& field, int32_t box[4]) {
  DocumentWindow* w = e2e::active_window();
  if (!w) return false;
  ListRowShift on_row(w);
  return e2e::frame_box(field, box);
}

// A click in the current record's frame of the field, `along` its width.
void click_current_frame(e2e::Driver& d, const std::string& field, double along) {
  int32_t box[4] = {};
  ASSERT_TRUE(d.on_main([&] { return current_frame_box(field, box); })) << field;
  d.click_window(d.on_main([] { return e2e::active_handle(); }), box[0] + int32_t((box[2] - box[0]) * along),
                 (box[1] + box[3]) / 2);
}

// Dark pixels inside the current record's frame of the field in the active
// window: its text.
int frame_ink(e2e::Driver& d, const std::string& field, bool on_screen = false) {
  return d.on_main([&field, on_screen] {
    int32_t box[4] = {};
    if (!current_frame_box(field, box)) return -1;
    const WindowPicture pic = window_picture(on_screen);
    const QRect r = QRect(pic.at(box[0], box[3]), pic.at(box[2], box[1])).normalized().intersected(pic.image.rect());
    int n = 0;
    for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
      for (int x = r.left() + 2; x < r.right() - 1; ++x) n += qGray(pic.image.pixel(x, y)) < 96;
    return n;
  });
}

// Pixels round the current record's frame of the field (and in it) that
// the screen shows otherwise than the window painted afresh: what an
// update drawn straight onto the screen got wrong.
int frame_area_differs_from_repaint(e2e::Driver& d, const std::string& field) {
  return d.on_main([&field] {
    int32_t box[4] = {};
    if (!current_frame_box(field, box)) return -1;
    const WindowPicture live = window_picture(true);
    // The whole window drawn again, as a paint of it draws it.
    if (HostWindow* host = window_host(e2e::active_handle())) host->refresh();
    const WindowPicture fresh = window_picture();
    if (live.image.size() != fresh.image.size()) return -1;
    const QRect r = QRect(live.at(box[0], box[3]), live.at(box[2], box[1]))
                        .normalized()
                        .adjusted(-8, -8, 8, 8)
                        .intersected(live.image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += (live.image.pixel(x, y) != fresh.image.pixel(x, y));
    return n;
  });
}

// The report view's pages start at the window's top, however tall the
// report and page headers above the body are: the first page's white top
// edge is the page view's gap below the window's top (within two pixels),
// not the headers' height lower.  A field typed into on page 1 and on page
// 2 takes the text: the screen shows it in the frame as it is typed (read
// from the screen, not from the window painted afresh), the window painted
// afresh shows it too, the screen round the frame shows what that painting
// shows (the record's own ground, the sections drawn at their places in the
// layout, never over the record on its page), and the file keeps it.  For
// reports with every kind of section and with a report header and footer.
void pages_start_at_the_top_and_take_typing(const std::vector<std::pair<int, std::string>>& sections) {
  SCOPED_TRACE(std::to_string(sections.size()) + " sections");
  e2e::Session s("designer_page_top");
  std::string csv = "Name,Town\n";
  for (int i = 1; i <= 9; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Report.qb1", csv);
  ASSERT_NO_FATAL_FAILURE(design_report_labels(s, file, sections));
  int white_top = -1, gap_pixels = -1, pages = 0;
  int ink[2][2] = {{-1, -1}, {-1, -1}};
  int live_ink[2][2] = {{-1, -1}, {-1, -1}};
  int differs[2] = {-1, -1};
  std::string shown[2];
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    d.snapshot("designer_page_top.png");
    pages = d.on_main([] { return e2e::active_window()->list.format.pages; });
    // Down the middle of the page from the window's top: the first white row.
    std::tie(white_top, gap_pixels) = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      const WindowPicture pic = window_picture();
      const double os_per_mpt = w->scale > 0 ? w->scale : kLayoutScale100;
      const QPoint top = pic.at(0, 0);
      const int x = std::clamp(pic.at(int32_t((kPageViewGap + w->list.paper[0] / 2) * os_per_mpt), 0).x(), 0,
                               pic.image.width() - 1);
      int first = -1;
      for (int y = std::max(top.y(), 0); y < pic.image.height() && first < 0; ++y)
        if ((pic.image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) first = y - top.y();
      return std::pair<int, int>(first, int(kPageViewGap * os_per_mpt / 2 + 0.5));
    });
    for (int page = 0; page < 2; ++page) {
      // Page 1's first record, then page 2's last (the last record).
      if (page == 1) {
        d.click_control("1105");
        d.settle();
        if (d.dialogue_open()) d.press("Save");
        d.settle();
      }
      click_current_frame(d, "Town", 0.9);
      d.settle();
      ink[page][0] = frame_ink(d, "Town");
      live_ink[page][0] = frame_ink(d, "Town", true);
      d.type(page == 0 ? " Moor" : " Vale");
      d.settle();
      live_ink[page][1] = frame_ink(d, "Town", true);
      differs[page] = frame_area_differs_from_repaint(d, "Town");
      ink[page][1] = frame_ink(d, "Town");
      shown[page] = d.shown("Town");
      d.snapshot(page == 0 ? "designer_page_top_typed1.png" : "designer_page_top_typed2.png");
    }
    d.click_control("1101");  // |<: the record left, and stored
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(pages, 2);
  EXPECT_GE(white_top, 0) << "a white page in the window";
  EXPECT_LE(std::abs(white_top - gap_pixels), 2) << "the first page's top is the gap below the window's top";
  EXPECT_EQ(shown[0], "Town1 Moor");
  EXPECT_EQ(shown[1], "Town9 Vale");
  for (int page = 0; page < 2; ++page) {
    EXPECT_GT(live_ink[page][1], live_ink[page][0] + 20)
        << "the text typed on page " << page + 1 << " shows on the screen as it is typed";
    EXPECT_GT(ink[page][1], ink[page][0] + 20) << "the text typed on page " << page + 1 << " is drawn in its frame";
    // The caret (blinking meanwhile) is all that may differ.
    EXPECT_GE(differs[page], 0);
    EXPECT_LE(differs[page], 60) << "on page " << page + 1
                                 << " the screen shows the record typed into as the window painted afresh does";
  }
  EXPECT_EQ(e2e::stored_cell(file, "1", "Town"), "Town1 Moor");
  EXPECT_EQ(e2e::stored_cell(file, "9", "Town"), "Town9 Vale");
}

TEST(Designer, TheReportViewsPagesStartAtTheTopAndTakeTyping) {
  pages_start_at_the_top_and_take_typing({{kKindHeader, "Staff list"},
                                          {kKindPageHeader, "Every page"},
                                          {kKindPageFooter, "Foot of page"},
                                          {kKindFooter, "The end"}});
  pages_start_at_the_top_and_take_typing({{kKindHeader, "Staff list"}, {kKindFooter, "The end"}});
}

// File > Export > Export as... in the Draw file format writes the picture
// of the current record as it prints: the report's header, the record and
// the report's footer, not the page header that belongs to pages, and the
// record's values rather than the layout being designed.
TEST(Designer, ADrawPictureIsTheCurrentRecordAsItPrints) {
  e2e::Session s("designer_draw_picture");
  const std::string file = s.make_database("Report.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  ASSERT_NO_FATAL_FAILURE(design_report_labels(
      s, file, {{kKindHeader, "Staff list"}, {kKindPageHeader, "Every page"}, {kKindFooter, "The end"}}));
  const std::string picture = s.path("picture.aff");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_PageDown);  // the second record
    d.settle();
    d.menu("File > Export > Export as...");
    d.wait_until("the save dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    d.on_main([] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      for (const QString& f : box->nameFilters())
        if (f.startsWith("Draw file")) box->selectNameFilter(f);
      return 0;
    });
    d.answer_file_dialogue(picture);
    d.wait_until("the picture", [&] { return std::filesystem::exists(picture); });
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  std::ifstream in(picture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.substr(0, 4), "Draw");
  for (const char* text : {"Staff list", "The end", "Name", "Town"})
    EXPECT_NE(bytes.find(text), std::string::npos) << text;
  EXPECT_EQ(bytes.find("Every page"), std::string::npos) << "a page header is no part of the picture";
}

// The picture of a Draw file drawn offscreen by the program's own renderer
// at one pixel for every two OS units: the picture's box exactly (for a
// page picture, the page).  Runs on the main thread, the program's output
// put back afterwards.
QImage drawn_picture(e2e::Driver& d, const std::string& path) {
  return d.on_main([&] {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DrawBox box;
    if (bytes.empty() || !draw_prepare_picture(bytes.data(), uint32_t(bytes.size()), &box)) return QImage();
    const int32_t w = (box.x1 - box.x0) / 512, h = (box.y1 - box.y0) / 512;
    auto image = image_surface_create(w, h);
    if (!image) return QImage();
    const OutputState saved = output_state();
    output_set_screen(image->device());
    output_set_origin(0, 2 * h - 2);
    DrawTransform t;
    t.e = -box.x0;
    t.f = -box.y0;
    const bool drawn = draw_render(bytes.data(), uint32_t(bytes.size()), 0, 0, t, nullptr).ok();
    output_state() = saved;
    if (!drawn) return QImage();
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t p = image->pixel(x, y);  // 0x00BBGGRR
        out.setPixel(x, y, qRgb(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF));
      }
    return out;
  });
}

// The lines of ink down a page picture: each run of rows holding dark
// pixels (gaps of a row or two closed), as its top row and its leftmost
// dark pixel, on the picture scaled to `width` by `height`.
struct InkLine {
  int top = 0, left = 0;
};
std::vector<InkLine> ink_lines(const QImage& page, int width, int height) {
  const QImage scaled = page.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::vector<InkLine> lines;
  int last_inked = -10;
  for (int y = 0; y < scaled.height(); ++y) {
    int left = -1;
    for (int x = 0; x < scaled.width() && left < 0; ++x)
      if (qGray(scaled.pixel(x, y)) < 128) left = x;
    if (left < 0) continue;
    if (y - last_inked > 3) lines.push_back({y, left});
    lines.back().left = std::min(lines.back().left, left);
    last_inked = y;
  }
  return lines;
}

// The Report view's page picture (File > Export > Export as..., Draw file)
// is the page holding the current record as it prints: with the current
// record on page 2 it is page 2 of the printed report (File > Print... to a
// PDF file), margins included: the same lines in the same places, each
// within 1% of the page's height and width, the page header in place of
// the title, the records of that page and the footers.
TEST(Designer, TheReportViewsPagePictureIsThePrintedPage) {
  e2e::Session s("designer_page_picture");
  std::string csv = "Name,Town\n";
  for (int i = 1; i <= 9; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Report.qb1", csv);
  ASSERT_NO_FATAL_FAILURE(design_report_labels(s, file,
                                               {{kKindHeader, "Staff list"},
                                                {kKindPageHeader, "Every page"},
                                                {kKindPageFooter, "Foot of page"},
                                                {kKindFooter, "The end"}}));
  const std::string picture = s.path("page.aff"), metafile = s.path("page.emf"), pdf = s.path("report.pdf");
  int32_t pages = 0, page_of_current = -1;
  QImage drawn;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the report view", [] { return e2e::active_view_kind() == 3; });
    d.settle();
    d.click_control("1105");  // >|: the last record, on the last page
    d.settle();
    pages = d.on_main([] { return e2e::active_window()->list.format.pages; });
    page_of_current = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      int32_t page = -1, x = 0, y = 0;
      record_print_place(w->list.format, w->list.highlighted, &page, &x, &y);
      return page;
    });
    d.snapshot("designer_page_picture_view.png");
    d.menu("File > Export > Export as...");
    d.wait_until("the save dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    d.on_main([] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      for (const QString& f : box->nameFilters())
        if (f.startsWith("Draw file")) box->selectNameFilter(f);
      return 0;
    });
    d.answer_file_dialogue(picture);
    d.wait_until("the picture", [&] { return std::filesystem::exists(picture); });
    d.settle();
    drawn = drawn_picture(d, picture);
    // The same page as a metafile.
    d.menu("File > Export > Export as...");
    d.wait_until("the save dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    d.on_main([] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      for (const QString& f : box->nameFilters())
        if (f.startsWith("Enhanced Metafile")) box->selectNameFilter(f);
      return 0;
    });
    d.answer_file_dialogue(metafile);
    d.wait_until("the metafile", [&] { return std::filesystem::exists(metafile); });
    d.settle();
    print_report_to(d, pdf);
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(pages, 2);
  ASSERT_EQ(page_of_current, 1) << "the last record stands on page 2";
  std::ifstream in(picture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.substr(0, 4), "Draw");
  for (const char* text : {"Every page", "Person9", "Town9", "The end", "Foot of page"})
    EXPECT_NE(bytes.find(text), std::string::npos) << text;
  for (const char* text : {"Staff list", "Person1"})
    EXPECT_EQ(bytes.find(text), std::string::npos) << text << " stands on page 1";
  // The metafile's texts are the same page's.
  std::ifstream emf_in(metafile, std::ios::binary);
  const std::string emf((std::istreambuf_iterator<char>(emf_in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(emf.substr(41, 3), "EMF");
  for (const char* text : {"Every page", "Person9", "The end", "Foot of page"})
    EXPECT_NE(emf.find(text), std::string::npos) << text;
  EXPECT_EQ(emf.find("Staff list"), std::string::npos);
  // The printed page 2, at the picture's size.
  ASSERT_FALSE(drawn.isNull());
  const std::string stem = s.path("printed");
  ASSERT_EQ(std::system(("pdftoppm -png -r 90 -f 2 -l 2 -singlefile '" + pdf + "' '" + stem + "'").c_str()), 0);
  const QImage printed(QString::fromStdString(stem + ".png"));
  ASSERT_FALSE(printed.isNull());
  drawn.save(QString::fromStdString(s.path("drawn.png")));
  // The page's proportions agree, then its lines of ink.
  EXPECT_NEAR(double(drawn.height()) / drawn.width(), double(printed.height()) / printed.width(), 0.01);
  const int width = printed.width(), height = printed.height();
  const std::vector<InkLine> want = ink_lines(printed, width, height), got = ink_lines(drawn, width, height);
  ASSERT_EQ(got.size(), want.size()) << "lines of ink in the picture and on the printed page";
  // Page header, three records of two lines, the summary, the page footer.
  EXPECT_EQ(want.size(), 9u);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].top, want[i].top, height / 100) << "line " << i;
    EXPECT_NEAR(got[i].left, want[i].left, width / 100) << "line " << i;
  }
}

// The type of the field `name` of the layout the active window designs
// (-1: no such frame).
int32_t shown_field_type(e2e::Driver& d, const std::string& name) {
  for (const Seen& s : shown_frames(d))
    if (s.field_name == name && s.field_type >= 0) return s.field_type;
  return -1;
}

// Fields > Type > Integer... and OK in the number format box; the question
// about values that would be lost (waited for 10 s at most) answered with
// `answer`: the question's text.
std::string make_integer(e2e::Driver& d, const std::string& answer) {
  d.menu("Fields > Type > Integer...");
  d.wait_until("the number format box", [] { return e2e::front_dialogue() != nullptr; });
  d.press("OK");
  for (int i = 0; i < 100 && d.dialogue_text().find("lost") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string question = d.dialogue_text();
  d.press(answer);
  d.settle();
  return question;
}

// A Text field holding numbers made Integer in design, from Fields > Type >
// Integer and OK in the number format box: the stored records are converted
// with it, so that "34" reads back as 34, and a value that is no number
// ("n/a") becomes empty once the person agrees to lose it.  Declined, the
// field stays Text and keeps every value.
TEST(Designer, AFieldMadeIntegerInDesignHasItsStoredRecordsConverted) {
  e2e::Session s("designer_field_type");
  const std::string file = s.make_database("Ages.qb1", "Name,Age\nAnn,34\nBob,n/a\nCy,\n");
  std::string first_question, second_question;
  int32_t declined_type = -1, changed_type = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    const WindowHandle h = design_opened_file(d);
    d.click_window(h, kSelectTool.x, kSelectTool.y);
    std::optional<Seen> age;
    for (const Seen& f : shown_frames(d))
      if (f.field_name == "Age" && f.field_type >= 0) age = f;
    ASSERT_TRUE(age.has_value()) << "the layout shows the Age field";
    const std::vector<int32_t> box = work_box(d, age->box);
    d.click_window(h, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
    d.settle();
    // Declined: nothing changes.
    first_question = make_integer(d, "No");
    declined_type = shown_field_type(d, "Age");
    // Agreed: the field and its records become Integer.
    second_question = make_integer(d, "Yes");
    changed_type = shown_field_type(d, "Age");
    d.menu("File > Save layout");
    d.settle();
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(first_question.find("lost: 1."), std::string::npos) << first_question;
  EXPECT_EQ(second_question, first_question);
  EXPECT_EQ(declined_type, kTypeText) << "declined, the field stays Text";
  EXPECT_EQ(changed_type, 3) << "agreed, the field is Integer";
  const std::string tables = e2e::qbtool("tables '" + file + "'").out;
  EXPECT_NE(tables.find("Age\t3\t"), std::string::npos) << tables;
  const std::string records = e2e::records_of(file, e2e::first_table(file));
  EXPECT_NE(records.find("1\tAnn\t34\n"), std::string::npos) << records;
  EXPECT_NE(records.find("2\tBob\t\n"), std::string::npos) << records;
  EXPECT_NE(records.find("3\tCy\t\n"), std::string::npos) << records;
}

}  // namespace QB_FILE_NS
