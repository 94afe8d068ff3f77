// The error list of scripts: a script saved with a fault is listed, and a
// double click on its entry opens the script's editor with the faulty text
// selected, where the person mends it.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "language/compiler/error_list.h"
#include "language/windows/error_list_window.h"
#include "language/windows/script_editor.h"
#include "recordviews/editor/field_text_window.h"

namespace QB_FILE_NS {

// The text of the open script window and its selection ("" none open).
struct EditorSeen {
  std::string title, text, selected;
};

EditorSeen editor_seen() {
  EditorSeen seen;
  const TextEditor* e = fieldtext_record().editor;
  if (!e) return seen;
  seen.title = fieldtext_title();
  seen.text = texteditor_text(e);
  size_t start = 0, end = 0;
  texteditor_selection(e, &start, &end);
  if (start < end && end <= seen.text.size()) seen.selected = seen.text.substr(start, end - start);
  return seen;
}

TEST(ScriptErrors, ADoubleClickOnAScriptsErrorOpensItsEditorAtTheFault) {
  e2e::Session s("script_errors");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\n");
  EditorSeen opened, mended;
  int listed = -1, left = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("File > Database scripts...");
    d.wait_until("the script window", [] { return fieldtext_record().editor != nullptr; });
    d.type("Function Twice(n As Integer) As Integer");
    d.key(Qt::Key_Return);
    d.type("Twice = n * * 2");
    d.key(Qt::Key_Return);
    d.type("EndFunction");
    d.key(Qt::Key_F3);  // the editor's save: the script is stored and compiled
    d.wait_dialogue("Quillbase");
    d.press("OK");
    d.wait_until("the error list", [] { return errlist_window() != 0 && errlist_entry_count(kErrListScript) == 1; });
    listed = d.on_main([] { return errlist_entry_count(kErrListScript); });
    // The script window goes; the list keeps the error.
    d.key(Qt::Key_Escape);
    d.wait_until("the script window closed", [] { return fieldtext_record().editor == nullptr; });
    int32_t header = 0, entry = 0, top = 0;
    d.on_main([&] { errlist_row_layout(&header, &entry, &top); });
    const WindowHandle list = d.on_main([] { return errlist_window(); });
    d.double_click_window(list, 200, top - header - entry / 2);
    d.wait_until("the script window again", [] { return fieldtext_record().editor != nullptr; });
    d.settle();
    opened = d.on_main([] { return editor_seen(); });
    d.snapshot("script_error_opened.png");
    // The fault is selected: Delete takes it away, and the save compiles
    // cleanly, which takes the entry off the list.
    d.key(Qt::Key_Delete);
    d.key(Qt::Key_F3);  // saved and closed
    d.wait_until("the script window closed", [] { return fieldtext_record().editor == nullptr; });
    left = d.on_main([] { return errlist_entry_count(kErrListScript); });
    // The database's scripts are the mended text.
    d.menu("File > Database scripts...");
    d.wait_until("the script window", [] { return fieldtext_record().editor != nullptr; });
    mended = d.on_main([] { return editor_seen(); });
    d.key(Qt::Key_Escape);
    d.wait_until("the script window closed", [] { return fieldtext_record().editor == nullptr; });
    d.menu("File > Exit");
    // The changed database asks whether to save: it is not needed here.
    d.wait_dialogue("Quillbase");
    d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(opened.title, "Global scripts");
  EXPECT_EQ(opened.selected, "*") << opened.text;
  EXPECT_NE(opened.text.find("Twice = n * * 2"), std::string::npos) << opened.text;
  EXPECT_NE(mended.text.find("Twice = n *  2"), std::string::npos) << mended.text;
  EXPECT_EQ(left, 0);
}

}  // namespace QB_FILE_NS
