// The text-entry dialogue and the in-place icon editor.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLineEdit>

#include <cstring>

#include "desktop/classes/icon_edit.h"
#include "desktop/classes/template_dialogue.h"
#include "desktop/classes/text_entry.h"
#include "desktop/core/caret.h"
#include "desktop/core/wimp_calls.h"
#include "platform/modal_run.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

using testsupport::area_named;

// The modal script and the caret are shared by the whole program. Both are cleared before the base
// class takes down its windows, so neither reaches into the next test.
class TextEntryTest : public testsupport::QtWindowTest {
 protected:
  void TearDown() override {
    set_modal_script(nullptr);
    caret_reset();
    QtWindowTest::TearDown();
  }
};

TEST_F(TextEntryTest, ATenByteBufferTakesNineCharactersAlwaysTerminated) {
  // The script runs while text_entry_run is waiting in its dialogue, so it has to end the session
  // itself with accept or cancel.
  set_modal_script([](ModalSession& session) {
    EXPECT_EQ(session.kind(), ModalKind::kTextEntry);
    auto* edit = session.widget()->findChild<QLineEdit*>("1210");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "old");
    edit->clear();
    // Thirteen characters are typed. A buffer of ten has room for nine and the terminator, so the
    // rest are dropped.
    session.type("0123456789ABC");
    EXPECT_EQ(session.text(), "012345678");
    session.accept();
  });
  char buffer[10];
  // Filling the buffer with x makes a missing terminator visible. The copy of four bytes below
  // includes the zero after "old".
  std::memset(buffer, 'x', sizeof buffer);
  std::memcpy(buffer, "old", 4);
  EXPECT_EQ(text_entry_run("Name", buffer, sizeof buffer), kDialogueOk);
  EXPECT_STREQ(buffer, "012345678");

  // Characters Latin-1 lacks are refused; cancelling keeps the buffer.
  set_modal_script([](ModalSession& session) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter e is one.
    session.type("\xe2\x82\xac" "e\xc3\xa9");  // the euro sign, e, e acute
    EXPECT_EQ(session.text(), "e\xc3\xa9");      // typed over the selected text
    session.cancel();
  });
  EXPECT_EQ(text_entry_run(nullptr, buffer, sizeof buffer), kDialogueCancel);
  EXPECT_STREQ(buffer, "012345678");
}

TEST_F(TextEntryTest, TheInPlaceEditOfAnInlineIconHoldsElevenCharacters) {
  const WindowHandle w = make("controls");
  open(w);
  // Putting the caret into writable icon 7 is what creates its edit line, the child named 1107.
  ASSERT_TRUE(wimp_set_caret_position(w, 7, 0, 0, 40, 0).ok());
  auto* edit = area_named("IDD_CONTROLS")->viewport()->findChild<QLineEdit*>("1107");
  ASSERT_NE(edit, nullptr);
  // An inline icon keeps its text in 12 bytes of its own data, which leaves 11 characters and the
  // terminator.
  EXPECT_EQ(edit->maxLength(), 11);
  edit->setText("0123456789ABCDEF");
  EXPECT_EQ(edit->text(), "0123456789A");
  // The icon's text follows the edit line at once, without the caret having to leave it.
  EXPECT_STREQ(wimp_get_icon_text(w, 7), "0123456789A");
  // It lies over the icon, its left edge 5 pixels in.
  EXPECT_EQ(edit->geometry().left(), 320 / 2 + 5);
  EXPECT_EQ(edit->geometry().top(), 196 / 2);
}

TEST_F(TextEntryTest, APasswordFieldShowsAsterisks) {
  const WindowHandle w = make("controls");
  open(w);
  // No caret is set here: the password field's edit line is there as soon as the window opens.
  auto* edit = area_named("IDD_CONTROLS")->viewport()->findChild<QLineEdit*>("1108");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "secret");
  EXPECT_EQ(edit->displayText(), "******");
}

TEST_F(TextEntryTest, ACaretInASecondBoxDeletesTheFirstBoxsInPlaceEdit) {
  const WindowHandle first = make("controls");
  open(first);
  // Fetched before the second window opens, because both areas have the same name and a later
  // lookup could give the other one.
  QAbstractScrollArea* first_area = area_named("IDD_CONTROLS");
  const WindowHandle second = make("controls");
  open(second);
  ASSERT_TRUE(wimp_set_caret_position(first, 7, 0, 0, 40, 0).ok());
  ASSERT_NE(first_area->viewport()->findChild<QLineEdit*>("1107"), nullptr);
  // Kept now because icon_edit_owner names the second box once the caret has moved.
  TemplateDialogue* owner = icon_edit_owner();
  EXPECT_EQ(owner, template_dialogue(window_lookup(first)));
  ASSERT_TRUE(wimp_set_caret_position(second, 7, 0, 0, 40, 0).ok());
  // The old edit line is deleted through Qt's deferred deletion. Without sending those events
  // here, findChild would still find it.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(first_area->viewport()->findChild<QLineEdit*>("1107"), nullptr);
  // -1 means that the dialogue has no icon being edited.
  EXPECT_EQ(owner->edit_icon, -1);
  EXPECT_EQ(icon_edit_owner(), template_dialogue(window_lookup(second)));
  EXPECT_EQ(icon_edit_owner()->edit_icon, 7);
}

}  // namespace
