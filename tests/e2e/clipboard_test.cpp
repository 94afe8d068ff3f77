// The clipboard between frames of a record, through the Edit menu and its
// keys: a value copied from one frame and pasted into another is stored.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace QB_FILE_NS {

TEST(Clipboard, AValueCopiedFromOneFramePastesIntoAnother) {
  e2e::Session s("clipboard_frames");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.click_frame("Town");
    d.menu("Edit > Select all");
    d.menu("Edit > Copy");
    d.click_frame("Name");
    d.menu("Edit > Select all");
    d.key(Qt::Key_V, Qt::ControlModifier);  // Paste
    d.key(Qt::Key_Return);                  // stored, on to the next frame
    d.snapshot("clipboard.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  // The table takes its name from the file qbtool made it from.
  const std::string records = e2e::records_of(file, "People qb1");
  EXPECT_NE(records.find("1\tLeeds\tLeeds\n"), std::string::npos) << records;
  EXPECT_NE(records.find("2\tBob\tYork\n"), std::string::npos) << records;
}

}  // namespace QB_FILE_NS
