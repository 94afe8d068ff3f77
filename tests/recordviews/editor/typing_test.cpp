// Typing into a record window as a person does: real key events with their
// text to the window's widget, real mouse presses on the frames, and the
// key codes the program's accelerators post for keys without a character
// (Tab, the cursor and page keys).  Values are read back from the file.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/entity_save.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/mouse_action.h"
#include "layouts/model/object_menu_button.h"
#include "platform/qt/host_window_qt.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/values/value_menu.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Seven Text fields, one record, a form of one frame each.
std::vector<std::pair<FieldType, const char*>> seven_fields() {
  return {{kTypeText, "Name"}, {kTypeText, "Town"}, {kTypeText, "Street"}, {kTypeText, "Code"},
          {kTypeText, "Phone"}, {kTypeText, "Note"}, {kTypeText, "Extra"}};
}

class Typing : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    path_ = make_form_database("typing.qb1", "People", seven_fields(),
                               {{"Ann", "Bath", "High Street", "BA1", "555", "ok", "x"}});
    open(path_);
    settle();
  }

  QWidget* viewport() {
    auto* area = qobject_cast<QAbstractScrollArea*>(qt_host_widget(window_host(w_->handle)));
    EXPECT_NE(area, nullptr);
    return area ? area->viewport() : nullptr;
  }
  // The client pixel of a layout point of the window's layout.
  QPoint pixel_of(int32_t lx, int32_t ly) {
    const int32_t box[4] = {lx, ly, lx, ly};
    int32_t screen[4] = {};
    EXPECT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale, box, screen).ok());
    WindowState s;
    EXPECT_TRUE(wimp_get_window_state(w_->handle, &s).ok());
    return QPoint((screen[0] - s.visible[0]) / 2, (s.visible[3] - screen[1]) / 2);
  }
  // The pixel just before character `offset` of the field's frame, on its
  // line, half a line above the baseline.
  QPoint pixel_at(const char* field, int32_t offset) {
    LayoutFrame* f = frame_of(field)->frame;
    FramePosition p;
    p.offset = offset;
    EXPECT_TRUE(frame_offset_position(f, &p).ok());
    return pixel_of(p.x + 300, p.y + f->style.line_spacing / 3);
  }
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(viewport()->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &e);
    run_events();
  }
  void click(QPoint at) {
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  void double_click(QPoint at) {
    click(at);
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  // Press, move far enough for a drag, go on to `to` and let go.
  void drag(QPoint from, QPoint to) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(2, 20), Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton);
    for (int i = 0; i < 5; ++i) run_events();
  }
  // Typed text, one key event a character, as the keyboard sends it.
  void type_keys(const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(qt_host_widget(window_host(w_->handle)), &press);
    }
    run_events();
  }
  // A key without a character: the code its accelerator posts.
  void press(int32_t code) {
    wimp_post_key(code);
    run_events();
  }
  std::string stored(const std::string& field) {
    const std::string out = run_tool(std::string(QB_QBTOOL) + " records '" + path_ + "' People 2>/dev/null").out;
    // Header line, then the record: the column of the field.
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      std::vector<std::string> cells;
      size_t c = 0;
      for (;;) {
        const size_t tab = line.find('\t', c);
        cells.push_back(line.substr(c, tab == std::string::npos ? std::string::npos : tab - c));
        if (tab == std::string::npos) break;
        c = tab + 1;
      }
      rows.push_back(cells);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (rows.size() < 2) return "<no record>";
    for (size_t i = 0; i < rows[0].size(); ++i)
      if (rows[0][i] == field && i < rows[1].size()) return rows[1][i];
    return "<no field>";
  }
  std::string selected(const char* field) {
    const LayoutFrame* f = frame_of(field)->frame;
    int32_t s = 0, e = 0;
    texted_get_selection(f, &s, &e);
    return f->text.substr(size_t(s), size_t(e - s));
  }
};

// Seven values typed with Tab between them land in seven fields; accents
// arrive whole; Return past the last field stores the record.
TEST_F(Typing, TabMovesOnAndLatinLettersArriveWhole) {
  click(pixel_at("Name", 3));
  ASSERT_EQ(texted_state().frame, frame_of("Name")->frame);
  const char* const fields[] = {"Name", "Town", "Street", "Code", "Phone", "Note", "Extra"};
  const QString values[] = {QStringLiteral("Zo\u00EB"), QStringLiteral(" S\u00FCd"), QStringLiteral("\u00C7\u00DC\u00C9"),
                            QStringLiteral("N1"), QStringLiteral("0800"), QStringLiteral("caf\u00E9"),
                            QStringLiteral("\u00DF")};
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(texted_state().frame, frame_of(fields[i])->frame) << fields[i];
    press(kKeyCtrlA);
    type_keys(values[i]);
    press(i < 6 ? kKeyTab : kKeyReturn);
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(stored(fields[i]), values[i].toStdString()) << fields[i];
  // Shift+Tab goes back a frame.
  click(pixel_at("Street", 0));
  press(kKeyShiftTab);
  EXPECT_EQ(texted_state().frame, frame_of("Town")->frame);
}

// A character that Latin-1 cannot hold is refused where it was typed, with
// a message; the letters round it go in.
TEST_F(Typing, ACharacterLatinOneLacksIsRefusedWithAMessage) {
  click(pixel_at("Name", 3));
  type_keys(QStringLiteral("a\u0144b"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("U+0144"), std::string::npos) << boxes_[0];
  EXPECT_EQ(shown("Name"), "Annab");
}

// A click puts the caret at the character under the pointer; a double
// click selects the word there, a third click the line; Shift+Home
// selects back to the line's start.
TEST_F(Typing, ClicksPlaceTheCaretAndSelectWordsAndLines) {
  click(pixel_at("Street", 2));
  EXPECT_EQ(frame_of("Street")->frame->caret[0], 2);
  type_keys(QStringLiteral("-"));
  EXPECT_EQ(shown("Street"), "Hi-gh Street");
  double_click(pixel_at("Street", 8));
  EXPECT_EQ(selected("Street"), "Street");
  mouse(QEvent::MouseButtonPress, pixel_at("Street", 8), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, pixel_at("Street", 8), Qt::NoButton);
  EXPECT_EQ(selected("Street"), "Hi-gh Street") << "a third click takes the line";
  // Clear (Ctrl+Z) lets the selection go; a click inside it would not.
  press(kKeyCtrlZ);
  EXPECT_EQ(selected("Street"), "");
  click(pixel_at("Street", 5));
  press(kKeyShiftHome);
  EXPECT_EQ(selected("Street"), "Hi-gh");
}

// Dragging across text selects it; dragging the selection into another
// frame moves it there, and the file holds both fields changed.
TEST_F(Typing, DraggingSelectsAndDraggingTheSelectionMovesIt) {
  drag(pixel_at("Street", 5), pixel_at("Street", 12));
  EXPECT_EQ(selected("Street"), "Street");
  drag(pixel_at("Street", 8), pixel_at("Note", 2));
  deliver();
  EXPECT_EQ(shown("Street"), "High ");
  EXPECT_EQ(shown("Note"), "okStreet");
  click(pixel_at("Name", 0));
  ASSERT_TRUE(dbwin_store_edited_record_default(w_).ok());
  EXPECT_EQ(stored("Street"), "High ");
  EXPECT_EQ(stored("Note"), "okStreet");
}

// What is being typed is stored before a script runs on a click, and the
// record shown again after the script keeps it.
TEST_F(Typing, TextBeingTypedIsStoredBeforeAScriptRuns) {
  WindowRecord* chain = w_->view->first_chain;
  const char* script = "On ClickLeft\n  Dim x As Integer\n  x = 1\n";
  ASSERT_TRUE(action_get_set(&chain->action, &script, 0).ok());
  click(pixel_at("Town", 4));
  type_keys(QStringLiteral("wick"));
  // A click on the layout's empty space runs the window's script.
  click(pixel_of(300000, -10000));
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(shown("Town"), "Bathwick");
  ASSERT_TRUE(dbwin_store_edited_record_default(w_).ok());
  EXPECT_EQ(stored("Town"), "Bathwick");
}

}  // namespace
