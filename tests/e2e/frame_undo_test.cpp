// Ctrl+Z in a frame, with nothing selected, gives the frame back what it
// held when the caret came into it: what was typed or pasted since goes.
// With a selection it only lets the selection go (Clear), as before, and
// Escape still puts back the stored value.  The file is read back.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

TEST(FrameUndo, CtrlZPutsBackWhatTheFrameHeldWhenTheCaretCameIn) {
  e2e::Session s("frame_undo");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::string typed, undone, pasted, undone_paste, cleared, escaped;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // Typed, then undone.
    d.click_frame_along("Name", 0.9);
    d.key(Qt::Key_End);
    d.type("xyz");
    typed = d.shown("Name");
    d.key(Qt::Key_Z, Qt::ControlModifier);
    undone = d.shown("Name");
    // Pasted (Town's value), then undone.
    d.click_frame("Town");
    d.menu("Edit > Select all");
    d.menu("Edit > Copy");
    d.click_frame_along("Name", 0.9);
    d.key(Qt::Key_End);
    d.key(Qt::Key_V, Qt::ControlModifier);
    pasted = d.shown("Name");
    d.key(Qt::Key_Z, Qt::ControlModifier);
    undone_paste = d.shown("Name");
    // With a selection, Ctrl+Z clears it and changes no text.
    d.type("Q");
    d.menu("Edit > Select all");
    d.key(Qt::Key_Z, Qt::ControlModifier);
    cleared = d.shown("Name");
    // Escape puts back the stored value.
    d.key(Qt::Key_Escape);
    d.settle();
    escaped = d.shown("Name");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(typed, "Annxyz");
  EXPECT_EQ(undone, "Ann");
  EXPECT_EQ(pasted, "AnnLeeds");
  EXPECT_EQ(undone_paste, "Ann");
  EXPECT_EQ(cleared, "AnnQ") << "Ctrl+Z over a selection only lets it go";
  EXPECT_EQ(escaped, "Ann");
  const std::string records = e2e::records_of(file, "People qb1");
  EXPECT_NE(records.find("1\tAnn\tLeeds\n"), std::string::npos) << records;
}

}  // namespace QB_FILE_NS
