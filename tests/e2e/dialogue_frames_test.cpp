// Dialogue boxes are plain dialogue windows: the window manager is asked
// for a title bar with a close button only (no minimise or maximise), and
// a box laid out at its contents' size cannot be resized, so that a window
// manager that keeps a maximise button shows it disabled.  The start-up
// box (the program's own) and a box made from a template (the print box)
// are looked at as they are shown.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <string>

#include "e2e/harness.h"

namespace {

struct Frame {
  bool dialogue = false, close = false, minimise = false, maximise = false, fixed = false, bars = false;
  std::string title;
};

Frame front_frame(e2e::Driver& d) {
  return d.on_main([] {
    Frame f;
    QWidget* w = e2e::front_dialogue();
    if (!w) return f;
    const Qt::WindowFlags flags = w->windowFlags();
    f.dialogue = w->windowType() == Qt::Dialog;
    f.close = (flags & Qt::WindowCloseButtonHint) != 0;
    f.minimise = (flags & Qt::WindowMinimizeButtonHint) != 0;
    f.maximise = (flags & Qt::WindowMaximizeButtonHint) != 0;
    f.fixed = w->minimumSize() == w->maximumSize() && w->minimumSize() == w->size();
    f.title = w->windowTitle().toStdString();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
      f.bars = area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible();
    return f;
  });
}

void expect_plain(const Frame& f, const std::string& which) {
  EXPECT_TRUE(f.dialogue) << which;
  EXPECT_TRUE(f.close) << which << " has a close button";
  EXPECT_FALSE(f.minimise) << which << " has no minimise button";
  EXPECT_FALSE(f.maximise) << which << " has no maximise button";
  EXPECT_TRUE(f.fixed) << which << " keeps its size";
  EXPECT_FALSE(f.bars) << which << " holds all it shows: no scroll bar";
}

TEST(DialogueFrames, BoxesAskForACloseButtonOnlyAndKeepTheirSize) {
  e2e::Session s("dialogue_frames");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    expect_plain(front_frame(d), "the start-up box");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Print...");
    d.wait_dialogue("Print to");
    expect_plain(front_frame(d), "the print box");
    d.press_control("1118");  // Cancel
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    // The other boxes made from templates that File opens.
    const struct {
      const char* entry;
      const char* close;
    } boxes[] = {{"File > Choices...", "Cancel"}, {"File > Info...", "Close"}};
    for (const auto& [entry, close] : boxes) {
      d.menu(entry);
      d.wait_until(std::string("the box of ") + entry, [] { return e2e::front_dialogue() != nullptr; });
      d.settle();
      expect_plain(front_frame(d), entry);
      d.press(close);
      d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    }
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
