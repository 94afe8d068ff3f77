// Test in the SQL editor and in the script editor (a database's scripts, a
// field's check): the text is compiled,
// not run nor stored, and a box says what was found: the first error with
// its line and column (the faulty word selected in the text), or that the
// text compiled.  The database file is left as it was.
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/views/document_window.h"
#include "e2e/harness.h"
#include "language/windows/script_editor.h"
#include "recordviews/editor/field_text_window.h"

namespace QB_FILE_NS {

struct TestCase {
  const char* name;
  int where;             // 0 the SQL editor, 1 the database's scripts, 2 Town's check
  const char* text;      // typed; "\n" is Return
  const char* told;      // the box's message
  const char* selected;  // the text selected afterwards ("" none)
};

std::ostream& operator<<(std::ostream& out, const TestCase& c) { return out << c.name; }

TextEditor* open_editor(int where) {
  if (where == 0) {
    DocumentWindow* w = e2e::active_window();
    return w ? static_cast<TextEditor*>(w->editor) : nullptr;
  }
  return fieldtext_record().editor;
}

class EditorTestButton : public ::testing::TestWithParam<TestCase> {};

TEST_P(EditorTestButton, SaysWhatItFound) {
  const TestCase& c = GetParam();
  e2e::Session s(std::string("editor_test_") + c.name);
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\n");
  const std::string before = e2e::qbtool("catalogue '" + file + "'").out;
  std::string told, selected;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    if (c.where == 0) {
      d.menu("Query > SQL...");
    } else {
      d.menu("View > Edit layout");
      d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
      if (c.where == 1) {
        d.menu("File > Database scripts...");
      } else {
        d.click_frame("Town");
        d.menu("Fields > Options > Check...");
      }
    }
    d.wait_until("the editor", [&] { return open_editor(c.where) != nullptr; });
    d.settle();
    for (const char* p = c.text; *p; ++p) {
      if (*p == '\n') d.key(Qt::Key_Return);
      else d.type(std::string(1, *p));
    }
    const WindowHandle tools = d.on_main([&] { return texteditor_tool_pane(open_editor(c.where)); });
    d.click_icon(tools, 3);  // Test
    d.wait_dialogue("Quillbase");
    told = d.dialogue_text();
    d.press("OK");
    d.settle();
    selected = d.on_main([&] {
      const TextEditor* e = open_editor(c.where);
      if (!e) return std::string("<closed>");
      size_t start = 0, end = 0;
      texteditor_selection(e, &start, &end);
      return start < end ? texteditor_text(e).substr(start, end - start) : std::string();
    });
    d.snapshot(std::string("editor_test_") + c.name + ".png");
    d.key(Qt::Key_Escape);  // the editor closes, nothing saved
    d.settle();
    if (d.dialogue_open()) d.press("Discard");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(told, c.told);
  EXPECT_EQ(selected, c.selected);
  EXPECT_EQ(e2e::qbtool("catalogue '" + file + "'").out, before);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EditorTestButton,
    ::testing::Values(
        TestCase{"sql_unknown_field", 0, "Select Town, Cnt From People", "Field 'Cnt' not found, at line 1, column 14",
                 "Cnt"},
        TestCase{"sql_second_line", 0, "Select Town\nFrom People Where", "Syntax error: end of line encountered unexpectedly, at line 2, column 18", ""},
        TestCase{"sql_compiles", 0, "Select Town From People Where Name <> 'Bob'", "The text compiled without errors", ""},
        TestCase{"script_fault", 1, "Function Twice(n As Integer) As Integer\nTwice = n * * 2\nEndFunction",
                 "Syntax error: * encountered unexpectedly : In function Twice, at line 2, column 13", "*"},
        TestCase{"script_compiles", 1, "Function Twice(n As Integer) As Integer\nTwice = n * 2\nEndFunction",
                 "The text compiled without errors", ""},
        TestCase{"check_fault", 2, "Len(Town) > Colour", "Fieldname 'Colour' is invalid in this context, at line 1, column 13", "Colour"},
        TestCase{"check_compiles", 2, "Len(Town) > 2", "The text compiled without errors", ""}),
    [](const ::testing::TestParamInfo<TestCase>& i) { return std::string(i.param.name); });

}  // namespace QB_FILE_NS
