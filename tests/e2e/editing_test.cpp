// Editing text as a person does it in the running program: in a record's
// fields (a click puts the caret under the pointer, a double click takes a
// word, a drag selects, the editing keys change case, cut and paste lines
// and extend by words and pages) and in the window of the database's
// scripts (typing, selecting with Shift and by words, cutting and pasting,
// a drag with the mouse, the page keys, a file dropped on the text).  What was
// edited is read back from the saved file with qbtool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "fields/field_desc.h"
#include "language/windows/script_editor.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/object_menu_button.h"
#include "recordviews/editor/field_text_window.h"

namespace QB_FILE_NS {

using e2e::WorkPoint;

// Where the character boundary `offset` of a field's text stands in the
// active window's work area (OS units); with `half` the middle of the
// character that starts there.
WorkPoint text_point(e2e::Driver& d, const char* field, int32_t offset, bool half = false) {
  return d.on_main([field, offset, half] {
    WorkPoint p;
    DocumentWindow* w = e2e::active_window();
    if (!w || !w->view) return p;
    for (WindowRecord* r = w->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next) {
        if (!o->field || !o->frame || std::strcmp(field_name(o->field), field) != 0) continue;
        LayoutFrame* f = o->frame;
        FramePosition at, next;
        at.offset = offset;
        next.offset = offset + 1;
        if (frame_offset_position(f, &at) || frame_offset_position(f, &next)) return p;
        const int32_t x = half ? (at.x + next.x) / 2 : at.x;
        const int32_t y = at.y + std::max(1, f->style.line_spacing) / 3;
        const int32_t box[4] = {x, y, x + 1, y + 1};
        int32_t out[4];
        layout_box_to_window(r, box, w->scale > 0 ? w->scale : kLayoutScale100, out);
        p.x = out[0];
        p.y = out[1];
        return p;
      }
    return p;
  });
}

WindowHandle active(e2e::Driver& d) {
  return d.on_main([] { return e2e::active_handle(); });
}

void click_at(e2e::Driver& d, const char* field, int32_t offset) {
  const WorkPoint p = text_point(d, field, offset);
  d.click_window(active(d), p.x, p.y);
}

// The object of the active window's layout bound to a field (main thread).
LayoutObject* field_object(const char* field) {
  DocumentWindow* w = e2e::active_window();
  if (!w || !w->view) return nullptr;
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->field && o->frame && std::strcmp(field_name(o->field), field) == 0) return o;
  return nullptr;
}

TEST(Editing, ClicksDragsAndEditingKeysInAFieldAreStored) {
  e2e::Session s("editing_fields");
  const std::string file = s.make_database(
      "Words.qb1", "Name,Town,Street,Code,Note,Extra\nAnn Smith,Bath Spa,High Street,ab12,one two three,keep\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // A click puts the caret under the pointer: "Ann|" takes an "e".
    click_at(d, "Name", 3);
    d.type("e");
    // A double click selects the word under the pointer, which typing
    // replaces.
    const WorkPoint spa = text_point(d, "Town", 6, true);
    d.double_click_window(active(d), spa.x, spa.y);
    d.type("Wells");
    // A drag selects from where it started to where it ends.
    const WorkPoint from = text_point(d, "Street", 0), to = text_point(d, "Street", 4);
    d.drag_window(active(d), from.x, from.y, to.x, to.y);
    d.type("Main");
    // The case swap walks along the word, a letter at a time.
    click_at(d, "Code", 0);
    d.key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    d.key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+Left extends to the previous word's start.
    click_at(d, "Note", 13);
    d.key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    d.type("3");
    // Ctrl+U takes the line to the clipboard; pasted twice it comes back
    // doubled.  Ctrl+A then Ctrl+Z clears the selection and leaves the
    // caret at its start; Shift+Page Down extends to the end.
    click_at(d, "Extra", 2);
    d.key(Qt::Key_U, Qt::ControlModifier);
    d.key(Qt::Key_V, Qt::ControlModifier);
    d.key(Qt::Key_V, Qt::ControlModifier);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.key(Qt::Key_Z, Qt::ControlModifier);
    d.type("!");
    d.key(Qt::Key_Right);
    d.key(Qt::Key_PageDown, Qt::ShiftModifier);
    d.type("er");
    d.key(Qt::Key_Return);  // past the last field: the record is stored
    d.settle();
    d.snapshot("editing_fields.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const struct {
    const char* field;
    const char* value;
  } kStored[] = {
      {"Name", "Anne Smith"}, {"Town", "Bath Wells"}, {"Street", "Main Street"},
      {"Code", "AB12"},       {"Note", "one two 3"},  {"Extra", "!ker"},
  };
  for (const auto& c : kStored) EXPECT_EQ(e2e::stored_cell(file, "1", c.field), c.value) << c.field;
}

// Selected text dragged out of one field lands in another where it is let
// go, and leaves the field it came from.
TEST(Editing, TextDraggedOutOfAFieldMovesWhereItIsDropped) {
  e2e::Session s("editing_drag_text");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn Smith,Leeds\n");
  std::string name_shown, town_shown;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    const WorkPoint word = text_point(d, "Name", 6, true);
    d.double_click_window(active(d), word.x, word.y);
    // The drag starts inside the word, away from the double click (a click
    // on the same spot just after it would take the whole line).
    const WorkPoint grip = text_point(d, "Name", 8, true);
    const WorkPoint into = text_point(d, "Town", 2);
    d.drag_window(active(d), grip.x, grip.y, into.x, into.y);
    d.settle();
    name_shown = d.on_main([] { return field_object("Name")->frame->text; });
    town_shown = d.on_main([] { return field_object("Town")->frame->text; });
    d.snapshot("editing_drag_text.png");
    d.key(Qt::Key_Return);  // past the last field: the record is stored
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(name_shown, "Ann ");
  EXPECT_EQ(town_shown, "LeSmitheds");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Town"), "LeSmitheds");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Name"), "Ann ");
}

// The middle of a layout box of an object in the active window's work area.
WorkPoint box_middle(e2e::Driver& d, const char* field, bool menu_button) {
  return d.on_main([field, menu_button] {
    WorkPoint p;
    DocumentWindow* w = e2e::active_window();
    LayoutObject* o = field_object(field);
    if (!o) return p;
    int32_t box[4] = {o->box[0], o->box[1], o->box[2], o->box[3]}, out[4];
    if (menu_button) layout_object_menu_box(o, box);
    layout_box_to_window(o->owner, box, w->scale > 0 ? w->scale : kLayoutScale100, out);
    p.x = (out[0] + out[2]) / 2;
    p.y = (out[1] + out[3]) / 2;
    return p;
  });
}

bool shows_menu_button(e2e::Driver& d, const char* field) {
  return d.on_main([field] {
    const LayoutObject* o = field_object(field);
    return o && layout_object_shows_menu_button(o, uint32_t(e2e::active_handle()));
  });
}

// A field given a list of values in design shows its value-menu button
// while it is edited; the value chosen from the button's menu is stored.
TEST(Editing, AFieldWithAValueListOffersItsValuesFromItsButton) {
  e2e::Session s("editing_value_list");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  bool before = true, editing = false, other = true;
  std::string items;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WorkPoint name = box_middle(d, "Name", false);
    d.click_window(active(d), name.x, name.y);
    d.menu("Fields > Options > Value list...");
    d.wait_dialogue("Frame input");
    d.press_control("1104");
    d.fill("1105", "Rex,Tom,Kit");
    d.press("Apply");
    d.wait_until("the frame input closes", [] { return e2e::front_dialogue() == nullptr; });
    d.key(Qt::Key_F5);
    d.wait_dialogue("Quillbase");  // the changed layout is saved first
    d.press("Save");
    d.wait_until("one record", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    before = shows_menu_button(d, "Name");
    click_at(d, "Name", 3);
    d.settle();
    editing = shows_menu_button(d, "Name");
    other = shows_menu_button(d, "Town");
    d.snapshot("editing_value_list.png");
    const WorkPoint button = box_middle(d, "Name", true);
    d.click_window(active(d), button.x, button.y);
    d.wait_until("the values' menu", [] { return QApplication::activePopupWidget() != nullptr; });
    const QPoint at = d.on_main([&items] {
      QPoint p(-1, -1);
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* a : menu->actions()) {
          if (a->isSeparator()) continue;
          const std::string text = e2e::plain_text(a->text());
          items += (items.empty() ? "" : ", ") + text;
          if (text == "Tom") p = menu->actionGeometry(a).center();
        }
      return p;
    });
    ASSERT_NE(at, QPoint(-1, -1)) << items;
    d.click([]() -> QWidget* { return QApplication::activePopupWidget(); }, at);
    d.wait_until("the value chosen", [] {
      const LayoutObject* o = field_object("Name");
      return o && o->frame->text == "Tom";
    });
    d.key(Qt::Key_Tab);
    d.key(Qt::Key_Return);  // past the last field: the record is stored
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(before) << "no button before the field is edited";
  EXPECT_TRUE(editing);
  EXPECT_FALSE(other) << "a field without a list has no button";
  EXPECT_EQ(items, "Rex, Tom, Kit");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Name"), "Tom");
}

// The middle of the label reading `text` in the active window's work area.
WorkPoint label_middle(e2e::Driver& d, const std::string& text) {
  return d.on_main([text] {
    WorkPoint p;
    DocumentWindow* w = e2e::active_window();
    if (!w || !w->view) return p;
    for (WindowRecord* r = w->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (!o->field && o->frame && o->frame->text == text) {
          int32_t out[4];
          layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : kLayoutScale100, out);
          p.x = (out[0] + out[2]) / 2;
          p.y = (out[1] + out[3]) / 2;
          return p;
        }
    return p;
  });
}

// What is being typed into a field is stored before an object's script
// runs: the script sees it (it copies the name into the town) and the
// refresh after it keeps it.
TEST(Editing, TextBeingTypedIsStoredBeforeAnObjectsScriptRuns) {
  e2e::Session s("editing_before_script");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::string record_shown;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    // The Town frame, chosen by its caption, is given a script from
    // Edit > Script...: a click on the frame runs it.
    const WorkPoint label = label_middle(d, "Town");
    ASSERT_NE(label.x, 0);
    d.click_window(active(d), label.x, label.y);
    d.menu("Edit > Script...");
    d.wait_until("the script window", [] { return fieldtext_record().editor != nullptr; });
    for (const char* line : {"On ClickLeft", "  Dim r As RecordSet", "  r = CurrentRecSet",
                             "  r.Field(\"Town\").SetValue(r.Field(\"Name\").GetValue)", "  r.Update"}) {
      d.type(line);
      d.key(Qt::Key_Return);
    }
    d.key(Qt::Key_F3);
    d.wait_until("the script window closed", [] { return fieldtext_record().editor == nullptr; });
    d.key(Qt::Key_F5);
    d.wait_dialogue("Quillbase");
    d.press("Save");
    d.wait_until("one record", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    // "ie" typed after "Ann", and the Town frame clicked at once.
    click_at(d, "Name", 3);
    d.type("ie");
    const WorkPoint town = box_middle(d, "Town", false);
    d.click_window(active(d), town.x, town.y);
    d.settle();
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    record_shown = d.on_main([] {
      const char* t = wimp_get_icon_text(e2e::active_handle(), 3);
      return std::string(t ? t : "");
    });
    d.snapshot("editing_before_script.png");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(record_shown, "1");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Name"), "Annie");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Town"), "Annie") << "the script saw the name typed";
  EXPECT_EQ(e2e::stored_cell(file, "2", "Town"), "York");
}

// The text of the open script window ("" none open).
std::string script_text() {
  const TextEditor* e = fieldtext_record().editor;
  return e ? texteditor_text(e) : std::string();
}

// The database's scripts as qbtool reads them from the file.
std::string stored_script(const std::string& file) {
  const std::string out = e2e::qbtool("catalogue '" + file + "'").out;
  std::string script;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out.compare(at, 7, "script ") == 0) script += out.substr(at + 7, end - at - 7) + "\n";
    at = end + 1;
  }
  return script;
}

TEST(Editing, ScriptsTypedSelectedWithShiftCutAndPastedAreStored) {
  e2e::Session s("editing_scripts");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  std::string before_save;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("File > Database scripts...");
    d.wait_until("the script window", [] { return fieldtext_record().editor != nullptr; });
    for (const char* line : {"Function Two(n As Integer) As Integer", "Two = n * 2", "EndFunction",
                             "Function One(n As Integer) As Integer", "One = n", "EndFunction"}) {
      d.type(line);
      d.key(Qt::Key_Return);
    }
    // The first function, selected with Shift from the text's start, is
    // cut and pasted after the second.
    d.key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) d.key(Qt::Key_Down, Qt::ShiftModifier);
    d.key(Qt::Key_X, Qt::ControlModifier);
    d.key(Qt::Key_End, Qt::ControlModifier);
    d.key(Qt::Key_V, Qt::ControlModifier);
    // Shift+End and Shift+Left select within a line: "* 2" becomes "+ n".
    d.key(Qt::Key_Up);
    d.key(Qt::Key_Up);
    d.key(Qt::Key_Home);
    d.key(Qt::Key_End, Qt::ShiftModifier);
    d.key(Qt::Key_C, Qt::ControlModifier);  // copied: "Two = n * 2"
    d.key(Qt::Key_Right);
    d.key(Qt::Key_Left, Qt::ShiftModifier);
    d.key(Qt::Key_Left, Qt::ShiftModifier);
    d.key(Qt::Key_Left, Qt::ShiftModifier);
    d.type("+ n");
    d.settle();
    before_save = d.on_main([] { return script_text(); });
    d.snapshot("editing_scripts.png");
    d.key(Qt::Key_F3);  // saved and closed
    d.wait_until("the script window closed", [] { return fieldtext_record().editor == nullptr; });
    d.menu("File > Exit");
    d.wait_dialogue("Quillbase");
    d.press("Save");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  const std::string expected =
      "Function One(n As Integer) As Integer\nOne = n\nEndFunction\n"
      "Function Two(n As Integer) As Integer\nTwo = n + n\nEndFunction\n";
  EXPECT_EQ(before_save, expected);
  EXPECT_EQ(stored_script(file), expected);
}

// Where the character boundary `offset` of the open script's text stands
// in its window's work area (main thread).
WorkPoint script_point(size_t offset) {
  WorkPoint p;
  if (const TextEditor* e = fieldtext_record().editor) texteditor_offset_point(e, offset, &p.x, &p.y);
  return p;
}

WindowHandle script_window() {
  const TextEditor* e = fieldtext_record().editor;
  return e ? texteditor_window(e) : 0;
}

// The script window edits as a field does: a word taken with
// Shift+Ctrl+Right is cut and pasted at the line's end, a drag with the
// mouse selects the word that typing replaces, a function cut with
// Shift+Ctrl+End goes in above the first with Page Up, and a text file
// dropped from the file manager goes in where it lands.
TEST(Editing, AScriptIsMendedByWordsADragThePageKeysAndADroppedFile) {
  e2e::Session s("editing_script_words");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const std::string three =
      s.write_file("Three.txt", "Function Three(n As Integer) As Integer\r\nThree = n * 3\r\nEndFunction\r\n");
  std::string typed, before_save;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("File > Database scripts...");
    d.wait_until("the script window", [] { return fieldtext_record().editor != nullptr; });
    for (const char* line : {"Function Twice(n As Integer) As Real", "Twice = 2 n *", "EndFunction",
                             "Function One(n As Integer) As Integer", "One = n", "EndFunction"}) {
      d.type(line);
      d.key(Qt::Key_Return);
    }
    typed = d.on_main([] { return script_text(); });
    // "2 " taken by words and put at the line's end: "Twice = n * 2".
    d.key(Qt::Key_Home, Qt::ControlModifier);
    d.key(Qt::Key_Down);
    d.key(Qt::Key_Right, Qt::ControlModifier);
    d.key(Qt::Key_Right, Qt::ControlModifier);
    d.key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    d.key(Qt::Key_X, Qt::ControlModifier);
    d.key(Qt::Key_End);
    d.type(" ");
    d.key(Qt::Key_V, Qt::ControlModifier);
    d.key(Qt::Key_Backspace);
    // "Real" selected with a drag across it and typed over.
    d.settle();
    const size_t real = d.on_main([] { return script_text().find("Real"); });
    ASSERT_NE(real, std::string::npos);
    const WorkPoint from = d.on_main([&] { return script_point(real); });
    const WorkPoint to = d.on_main([&] { return script_point(real + 4); });
    const WindowHandle window = d.on_main([] { return script_window(); });
    d.drag_window(window, from.x, from.y, to.x, to.y);
    d.settle();
    d.type("Integer");
    // The function One cut from its first line to the end and put in above
    // Twice with Page Up.
    d.key(Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) d.key(Qt::Key_Up);
    d.key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    d.key(Qt::Key_X, Qt::ControlModifier);
    d.key(Qt::Key_PageUp);
    d.key(Qt::Key_V, Qt::ControlModifier);
    // Three dropped below the last line.
    d.settle();
    const WorkPoint end = d.on_main([] { return script_point(script_text().size()); });
    d.drop_file_window(window, end.x, end.y, three);
    d.wait_until("the dropped file", [] { return script_text().find("Three") != std::string::npos; });
    d.settle();
    before_save = d.on_main([] { return script_text(); });
    d.snapshot("editing_script_words.png");
    d.key(Qt::Key_F3);  // saved and closed
    d.wait_until("the script window closed", [] { return fieldtext_record().editor == nullptr; });
    d.menu("File > Exit");
    d.wait_dialogue("Quillbase");
    d.press("Save");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(typed,
            "Function Twice(n As Integer) As Real\nTwice = 2 n *\nEndFunction\n"
            "Function One(n As Integer) As Integer\nOne = n\nEndFunction\n");
  const std::string expected =
      "Function One(n As Integer) As Integer\nOne = n\nEndFunction\n"
      "Function Twice(n As Integer) As Integer\nTwice = n * 2\nEndFunction\n"
      "Function Three(n As Integer) As Integer\nThree = n * 3\nEndFunction\n";
  EXPECT_EQ(before_save, expected);
  EXPECT_EQ(stored_script(file), expected);
}

}  // namespace QB_FILE_NS
