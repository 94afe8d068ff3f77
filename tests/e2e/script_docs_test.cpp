// docs/scripts.md followed in the program: a frame's script written in the
// script editor (design, the frame selected, Edit > Script...), saved with
// F3, and run by a click on the frame while browsing; its loop over the
// window's records changes every one of them, as the file shows.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "recordviews/editor/field_text_window.h"

namespace QB_FILE_NS {

TEST(ScriptDocs, TheLoopOverRecordsOfTheGuideRunsFromAClick) {
  e2e::Session s("script_docs");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  std::string told;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    d.click_frame("Town");
    d.settle();
    d.menu("Edit > Script...");
    d.wait_until("the script editor", [] { return fieldtext_record().editor != nullptr; });
    d.settle();
    const char* lines[] = {
        "On DoubleClickLeft",
        "Dim r As RecordSet",
        "Dim more As Boolean",
        "r = CurrentRecSet",
        "more = r.MoveFirst",
        "While more",
        "r.Field(\"Town\").SetValue(Left$(r.Field(\"Town\").GetValue, 3))",
        "r.Update",
        "more = r.MoveNext",
        "EndWhile",
    };
    for (const char* line : lines) {
      d.type(line);
      d.key(Qt::Key_Return);
    }
    d.key(Qt::Key_F3);  // saved, the editor closes
    d.wait_until("the script editor closed", [] { return fieldtext_record().editor == nullptr; });
    d.settle();
    // Back to the records: the layout, with its script, is saved first.
    d.key(Qt::Key_F5);
    d.wait_dialogue("Quillbase");
    d.press("Save");
    d.wait_until("browsing", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    int32_t box[4] = {};
    ASSERT_TRUE(d.on_main([&] { return e2e::frame_box("Town", box); }));
    d.double_click_window(d.on_main([] { return e2e::active_handle(); }), (box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
    d.settle();
    told = d.dialogue_text();
    if (d.dialogue_open()) d.press("OK");
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(told, "");
  EXPECT_EQ(e2e::records_of(file, "People"), "ID\tName\tTown\n1\tAnn\tLee\n2\tBob\tYor\n3\tCarol\tBat\n");
}

}  // namespace QB_FILE_NS
