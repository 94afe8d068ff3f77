// A dialogue asks the window manager for a close button only; a window
// manager that draws a minimise button on it anyway cannot hide it while
// the program waits for its answer: minimised, it shows again at once.
// Looked at: File > New's box and the message box that asks before a
// record is deleted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

struct Box {
  bool found = false, close = false, minimise = false, maximise = false, minimised = false, visible = false;
};

Box read_box() {
  Box b;
  QWidget* w = e2e::front_dialogue();
  if (!w) return b;
  b.found = true;
  const Qt::WindowFlags f = w->windowFlags();
  b.close = f & Qt::WindowCloseButtonHint;
  b.minimise = f & Qt::WindowMinimizeButtonHint;
  b.maximise = f & Qt::WindowMaximizeButtonHint;
  b.minimised = w->windowState() & Qt::WindowMinimized;
  b.visible = w->isVisible();
  return b;
}

// What the window manager does when its minimise button is pressed.
Box minimise_front(e2e::Driver& d) {
  d.on_main([] {
    if (QWidget* w = e2e::front_dialogue()) w->setWindowState(w->windowState() | Qt::WindowMinimized);
    return 0;
  });
  d.settle();
  return d.on_main(read_box);
}

void expect_close_only_and_kept(const Box& asked, const Box& after, const std::string& which) {
  ASSERT_TRUE(asked.found) << which;
  EXPECT_TRUE(asked.close) << which;
  EXPECT_FALSE(asked.minimise) << which;
  EXPECT_FALSE(asked.maximise) << which;
  ASSERT_TRUE(after.found) << which << " is still in front";
  EXPECT_FALSE(after.minimised) << which << " shows again";
  EXPECT_TRUE(after.visible) << which;
}

TEST(DialogueMinimise, ABoxMinimisedShowsAgainAtOnce) {
  e2e::Session s("dialogue_minimise");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  Box new_box, new_after, message, message_after;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > New...");
    d.wait_until("File > New's box", [] { return e2e::front_dialogue() != nullptr; });
    d.settle();
    new_box = d.on_main(read_box);
    new_after = minimise_front(d);
    d.press("Cancel");
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    d.click_control("1112");  // Delete
    d.wait_until("the question", [] { return e2e::front_dialogue() != nullptr; });
    d.settle();
    message = d.on_main(read_box);
    message_after = minimise_front(d);
    d.press("Cancel");
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  expect_close_only_and_kept(new_box, new_after, "File > New's box");
  expect_close_only_and_kept(message, message_after, "the question before a delete");
}

}  // namespace QB_FILE_NS
