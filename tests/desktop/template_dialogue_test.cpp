// Template dialogue boxes on Qt: controls made from icons and kept in step
// with them both ways, Return and Escape, tool tips, modal runs.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "desktop/classes/template_dialogue.h"
#include "desktop/core/caret.h"
#include "desktop/core/menus.h"
#include "desktop/core/pointer.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_object.h"
#include "platform/modal_run.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

using testsupport::area_named;
using testsupport::EventLog;

// Types characters as the keyboard would, whatever they are (QTest's own
// typing knows ASCII only).
void type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // The key code is 0 and the character travels only in the event's text, which is what a line
    // edit inserts. sendEvent delivers at once, so the events can live on the stack.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

class TemplateDialogueTest : public testsupport::QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    // Tests compare these counters with exact numbers, so the ones left by an earlier test must
    // go.
    shell_standin::record() = shell_standin::Record();
    shell_record() = ShellRecord();
  }
  void TearDown() override {
    // The script, services, menu, caret and pointer are shared by the whole process. They are
    // cleared before the base class takes down the windows.
    set_modal_script(nullptr);
    set_shell_services(ShellServices{});
    menu_open_reset();
    caret_reset();
    pointer_reset();
    QtWindowTest::TearDown();
  }

  // Opens the controls window with a recording handler.
  WindowHandle controls_window() {
    // The handler is registered before the window opens, so the log also covers what opening
    // sends. The log is a member of the fixture and outlives the test body.
    const WindowHandle w = make("controls");
    EXPECT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log_).ok());
    open(w);
    return w;
  }
  // A control is a child of the area's viewport and is named 1100 plus its icon number, so icon 5
  // is "1105". The result is null when the area or the name is missing or the widget is not a T,
  // and the tests use that to show that a control does not exist.
  template <class T>
  T* control(const char* name, const char* window = "IDD_CONTROLS") {
    QAbstractScrollArea* area = area_named(window);
    return area ? area->viewport()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  // Stops at a carriage return or a zero byte. A null text comes back as an empty string, so the
  // two look alike to the caller.
  std::string icon_text(WindowHandle w, int icon) {
    const char* t = wimp_get_icon_text(w, icon);
    return t ? std::string(t, std::strcspn(t, "\r")) : std::string();
  }
  EventLog log_;
};

TEST_F(TemplateDialogueTest, IconsOfEachKindGetTheirControlsAtTheirBoxes) {
  controls_window();
  auto* label = control<QLabel>("1100");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Name");
  auto* edit = control<QLineEdit>("1101");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->maxLength(), 19);  // a 20-byte buffer less its terminator
  EXPECT_NE(control<QCheckBox>("1102"), nullptr);
  EXPECT_NE(control<QRadioButton>("1103"), nullptr);
  EXPECT_TRUE(control<QRadioButton>("1104")->isChecked());  // selected in the template
  auto* button = control<QPushButton>("1105");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isDefault());
  // In a QDialog an auto-default button can take Return as its own click. Here Return has to reach
  // the program as a key press.
  EXPECT_FALSE(button->autoDefault());
  // Icon 5's box (620, -184)-(780, -136) from the extent's top left, in pixels.
  EXPECT_EQ(button->geometry(), QRect(310, 68, 80, 24));
  EXPECT_EQ(control<QLineEdit>("1108")->echoMode(), QLineEdit::Password);
  // The inline writable icon and the bordered text are the emulation's.
  EXPECT_EQ(control<QWidget>("1107"), nullptr);
  EXPECT_EQ(control<QWidget>("1111"), nullptr);
}

TEST_F(TemplateDialogueTest, TheQuestionAndSaveBoxesOfTheProgramHaveTheirControls) {
  // The two boxes belong to the program's own templates, so that set has to be loaded before make
  // can find them.
  ASSERT_TRUE(template_store_load("Template3D").ok());
  for (const char* name : {"query_quit", "SaveBox"}) {
    const WindowHandle w = make(name);
    open(w);
  }
  // The numbering starts afresh in each window, so "1101" is Discard here and the name field in
  // the save box.
  EXPECT_EQ(control<QPushButton>("1101", "IDD_QUERY_QUIT")->text(), "Discard");
  EXPECT_EQ(control<QPushButton>("1102", "IDD_QUERY_QUIT")->text(), "Cancel");
  EXPECT_NE(control<QLabel>("1103", "IDD_QUERY_QUIT"), nullptr);
  EXPECT_EQ(control<QLineEdit>("1101", "IDD_SAVEBOX")->maxLength(), 255);
  EXPECT_EQ(control<QPushButton>("1102", "IDD_SAVEBOX")->text(), "Save");
  EXPECT_EQ(control<QWidget>("1100", "IDD_SAVEBOX"), nullptr);  // the file's sprite is drawn
}

TEST_F(TemplateDialogueTest, ClickOnAPushButtonIsASelectClickOnItsIcon) {
  const WindowHandle w = controls_window();
  QTest::mouseClick(control<QPushButton>("1105"), Qt::LeftButton);
  const auto clicks = log_.of(wimp::kMouseClick);
  // The press and the release together must make one click event, not two.
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].word[4], w);
  EXPECT_EQ(clicks[0].word[5], 5);
  EXPECT_EQ(clicks[0].word[3], 4);  // Select, as a button of type 3 reports it
}

TEST_F(TemplateDialogueTest, TypingGoesIntoTheIconBufferLessOneAndLineEndsReadAsLf) {
  const WindowHandle w = controls_window();
  auto* edit = control<QLineEdit>("1101");
  QTest::keyClicks(edit, "abcdefghijklmnopqrstuvwxyz");
  // The field takes 19 of the 26 letters, a to s, and drops the rest, so the icon's 20-byte buffer
  // keeps room for its terminator.
  EXPECT_EQ(icon_text(w, 1), "abcdefghijklmnopqrs");  // 19 characters
  // What the user types Latin-1 lacks is refused at the field.
  edit->clear();
  // The euro sign is not in Latin-1 and is dropped, while the e with an acute accent is and
  // becomes the single byte E9.
  type(edit, QString::fromUtf8("a\u20acb\u00e9"));
  EXPECT_EQ(icon_text(w, 1), "ab\xe9");
  // Controls hold LF: CR LF and a lone CR come back as LF.
  WindowObject* o = window_lookup(w);
  templdlg_set_control_text(o, 0, "one\r\ntwo\rthree");
  char text[32];
  // The text set has 14 characters. CR LF shrinks to one LF, which leaves 13.
  EXPECT_EQ(templdlg_get_control_text(o, 0, text, sizeof text), 13u);
  EXPECT_STREQ(text, "one\ntwo\nthree");
  // A buffer of 5 holds 4 characters and the terminator. The result is the number copied, not the
  // length of the whole text.
  EXPECT_EQ(templdlg_get_control_text(o, 0, text, 5), 4u);
  EXPECT_STREQ(text, "one\n");
}

TEST_F(TemplateDialogueTest, OptionIconsAndCheckBoxesFollowEachOther) {
  const WindowHandle w = controls_window();
  auto* box = control<QCheckBox>("1102");
  ASSERT_TRUE(wimp_set_icon_selected(w, 2, true).ok());
  EXPECT_TRUE(box->isChecked());
  // setChecked changes only the control, and the icon still says selected until something reads
  // it.
  box->setChecked(false);  // the user's state, not yet in the icon
  uint8_t icon[32];
  // Reading the icon must first fetch the control's state. Without that step the old selected flag
  // would come back.
  ASSERT_TRUE(wimp_get_icon_state(w, 2, icon).ok());
  // An icon block starts with its box of four words, so the flags are the word at byte 16.
  EXPECT_EQ(get_le32(icon + 16) & wimp::kIconSelected, 0u);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(wimp_icon_is_selected(w, 2));
  ASSERT_TRUE(wimp_set_icon_shaded(w, 2, true).ok());
  EXPECT_FALSE(box->isEnabled());
}

TEST_F(TemplateDialogueTest, RadioButtonsAreExclusiveOnlyWithinTheirGroup) {
  const WindowHandle w = controls_window();
  // Icon 6 is turned on first, so that the click in group 1 could wrongly turn it off if the
  // groups were mixed up.
  QTest::mouseClick(control<QRadioButton>("1106"), Qt::LeftButton);  // group 2
  QTest::mouseClick(control<QRadioButton>("1103"), Qt::LeftButton);  // group 1
  EXPECT_TRUE(control<QRadioButton>("1103")->isChecked());
  // This button was on in the template, and the click on its neighbour in the same group turns it
  // off.
  EXPECT_FALSE(control<QRadioButton>("1104")->isChecked());
  EXPECT_TRUE(control<QRadioButton>("1106")->isChecked());
  EXPECT_TRUE(wimp_icon_is_selected(w, 3));
  EXPECT_FALSE(wimp_icon_is_selected(w, 4));
  EXPECT_TRUE(wimp_icon_is_selected(w, 6));
  // The program turns the group's other button on.
  ASSERT_TRUE(wimp_set_icon_selected(w, 3, false).ok());
  ASSERT_TRUE(wimp_set_icon_selected(w, 4, true).ok());
  EXPECT_FALSE(control<QRadioButton>("1103")->isChecked());
  EXPECT_TRUE(control<QRadioButton>("1104")->isChecked());
}

TEST_F(TemplateDialogueTest, DeletedIconsHideTheirControlsAndTheInPlaceEditGoes) {
  const WindowHandle w = controls_window();
  ASSERT_TRUE(wimp_delete_icon(w, 3).ok());
  // The control is hidden but still there, so it can be looked up after its icon has gone.
  EXPECT_FALSE(control<QRadioButton>("1103")->isVisible());
  // The caret in the inline writable icon makes an in-place edit there.
  ASSERT_TRUE(wimp_set_caret_position(w, 7, 0, 0, 40, 0).ok());
  auto* edit = control<QLineEdit>("1107");
  ASSERT_NE(edit, nullptr);
  // An inline icon has 12 bytes for its text, and one of them is kept for the terminator.
  EXPECT_EQ(edit->maxLength(), 11);
  EXPECT_EQ(edit->text(), "inline");
  // The whole text starts out selected, so the first key typed replaces "inline" and does not add
  // to it.
  EXPECT_EQ(edit->selectedText(), "inline");
  QTest::keyClicks(edit, "typed");
  EXPECT_EQ(icon_text(w, 7), "typed");
  ASSERT_TRUE(wimp_delete_icon(w, 7).ok());
  // The edit is deleted later, not at once. Until these events are delivered it would still be
  // found as a child.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(control<QLineEdit>("1107"), nullptr);
}

TEST_F(TemplateDialogueTest, ReadingTextsFiltersThemByTheirACommand) {
  const WindowHandle w = controls_window();
  // The field takes all six characters, and the letters are dropped on the way to the caller.
  QTest::keyClicks(control<QLineEdit>("1109"), "a1b2c3");
  EXPECT_EQ(icon_text(w, 9), "123");
  // Icon -1 reads every text back.
  QTest::keyClicks(control<QLineEdit>("1101"), "xyz");
  // There is no single text to return for -1, hence the null. The call is made for its effect on
  // the icons.
  EXPECT_EQ(wimp_get_icon_text(w, -1), nullptr);
  EXPECT_EQ(std::string(window_lookup(w) ? wimp_get_icon_text(w, 1) : ""), "xyz");
}

TEST_F(TemplateDialogueTest, AnUnderscoreFieldClicksWhenItGetsTheFocus) {
  controls_window();
  // The event is sent by hand, so the test does not need the window to be active or to own the
  // real focus.
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(control<QLineEdit>("1110"), &in);
  const auto clicks = log_.of(wimp::kMouseClick);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].word[5], 10);
  // The same event goes to a field without the underscore, and the count must stay at 1.
  QApplication::sendEvent(control<QLineEdit>("1101"), &in);  // no "_": no click
  EXPECT_EQ(log_.of(wimp::kMouseClick).size(), 1u);
}

TEST_F(TemplateDialogueTest, ReturnPostsKey13AndEscapeClosesTheMenuNeitherEndsTheBox) {
  const WindowHandle w = make("controls");
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log_).ok());
  // Giving a window handle in place of a menu opens that window as the menu, which is what Escape
  // can close later.
  ASSERT_TRUE(wimp_create_menu(w, 400, 700).ok());  // a dialogue box opened as a menu
  QApplication::processEvents();
  // Puts the input in icon 1, so the keys below go to a field that holds the caret.
  ASSERT_TRUE(wimp_set_caret_position(w, 1, 0, 0, 40, 0).ok());
  QTest::keyClick(control<QLineEdit>("1101"), Qt::Key_Return);
  const auto keys = log_.of(wimp::kKeyPressed);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].word[1], w);
  EXPECT_EQ(keys[0].word[7], 13);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  // Return only posts a key to the program, and the window has to be open still.
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  QTest::keyClick(control<QLineEdit>("1101"), Qt::Key_Escape);
  EXPECT_EQ(shell_standin::record().close_menu_calls, 1);
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);  // the menu closed, not the box ended
  // Escape closed the menu without being passed on as a key, so the log still holds just the
  // Return.
  EXPECT_EQ(log_.of(wimp::kKeyPressed).size(), 1u);
}

TEST_F(TemplateDialogueTest, ATitleLessToolBoxIsNotActivatedByAClick) {
  open(make("toolpane"));
  // The ordinary box is opened as well, to show that the flag belongs to the tool box and is not
  // set on every window.
  open(make("controls"));
  EXPECT_TRUE(area_named("IDD_TOOLPANE")->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_FALSE(area_named("IDD_CONTROLS")->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(TemplateDialogueTest, ToolTipsComeFromTheStringTableAndPromptInTheStatusBar) {
  const WindowHandle w = controls_window();
  ShellServices s{};
  s.string_resource = [](int32_t id, std::string* text) {
    // The string at 57345 is the prompt that the status bar falls back to when there is no tip to
    // show.
    if (id == 57345) *text = "Ready";
    else if (id == 842) *text = "Applies the style\nApply";
    else if (id == 843) *text = "Just a tip";
    else return false;
    return true;
  };
  set_shell_services(s);
  // Icon 0 (its entry carries two more bytes), icon 5, icon 9.
  static const uint8_t table[] = {0x80, 0x99, 0x03, 7, 7, 5, 42, 0, 9, 43, 0, 0xFF};
  templdlg_set_tooltips(w, table);
  TemplateDialogue* d = template_dialogue(window_lookup(w));
  std::string tip;
  PixelRect box;
  ASSERT_TRUE(d->tool_tip(350, 80, &tip, &box));  // inside icon 5
  // The line break splits the string: the part before it goes to the status bar and the part after
  // it is the tip.
  EXPECT_EQ(tip, "Apply");
  // The box is left, top, right, bottom in pixels: 310 + 80 = 390 and 68 + 24 = 92.
  EXPECT_EQ(box, (PixelRect{310, 68, 390, 92}));
  EXPECT_EQ(shell_record().status_text, "Applies the style");
  ASSERT_TRUE(d->tool_tip(170, 140, &tip, &box));  // icon 9: the whole string is both
  EXPECT_EQ(tip, "Just a tip");
  // 0x399 is 921, so the string wanted is 1721, which the service does not know. The tip fails and
  // the status bar goes back to its prompt.
  EXPECT_FALSE(d->tool_tip(20, 20, &tip, &box));  // icon 0: no string 0x399 + 800
  EXPECT_EQ(shell_record().status_text, "Ready");
}

TEST_F(TemplateDialogueTest, AModalRunKeepsIdleWorkGoingAndEndsWhenItsWindowGoes) {
  const WindowHandle w = make("controls");
  // The lambdas below capture nothing, so what they share with the test must be static. The
  // counter is set to zero separately, because a static is initialised only once even if the test
  // is repeated.
  static int idles = 0;
  idles = 0;
  // Asks to be called again 5 ms later, so three calls need the modal run to keep serving idle
  // work over time.
  auto idle = [](void*, uint32_t* due) {
    ++idles;
    *due = clock_tick_ms() + 5;
    return Err();
  };
  ASSERT_TRUE(wind_idle_claim(idle, nullptr, clock_tick_ms()).ok());
  static WindowHandle doomed = 0;
  doomed = w;
  set_modal_script([](ModalSession& session) {
    EXPECT_EQ(session.kind(), ModalKind::kDialogueBox);
    const auto start = std::chrono::steady_clock::now();
    // The five seconds are a limit for failure only. If idle work stopped, the loop would still
    // end and the count check below would report it.
    while (idles < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      session.process_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Clicks reach the program while the box runs.
    QTest::mouseClick(session.widget()->findChild<QPushButton*>("1105"), Qt::LeftButton);
    // Nothing dismisses the box. Deleting its window from inside the run is what has to end it.
    ASSERT_TRUE(wimp_delete_window(doomed).ok());
  });
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log_).ok());
  // The result is 2 here and also when closing the menu ends the run in the next test.
  EXPECT_EQ(templdlg_run_modal(w), 2);
  EXPECT_GE(idles, 3);
  EXPECT_EQ(log_.of(wimp::kMouseClick).size(), 1u);
  EXPECT_EQ(window_lookup(w), nullptr);
  // The claim belongs to the whole process, so it is given back before the next test.
  wind_idle_release(idle, nullptr).ignore();
}

TEST_F(TemplateDialogueTest, ClosingTheMenuEndsAModalRunOfTheMenuDialogue) {
  const WindowHandle w = make("controls");
  ASSERT_TRUE(wimp_create_menu(w, 300, 900).ok());
  // A create call with handle 0 closes the open menu, and with it the dialogue that is running.
  set_modal_script([](ModalSession&) { ASSERT_TRUE(wimp_create_menu(0, 0, 0).ok()); });
  EXPECT_EQ(templdlg_run_modal(w), 2);
  WindowState s;
  // Unlike a deleted window, this one still exists after the run. It is merely no longer open.
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);
  // A dialogue opened as a menu runs without disabling the main window.
  EXPECT_EQ(shell_standin::record().mainframe_disables, 0);
}

TEST_F(TemplateDialogueTest, APressOnAnotherWindowClosesTheMenuWindow) {
  const WindowHandle menu = make("toolpane");
  const WindowHandle other = make("controls");
  open(other);
  WindowOpen at{menu, {100, 100, 300, 200}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_menu_window(&at).ok());
  // The menu window is remembered by its handle, and 0 stands for none, as the last check shows.
  EXPECT_EQ(wimp_menu_window(), menu);
  // A press on the menu window itself leaves it open.
  QTest::mousePress(area_named("IDD_TOOLPANE")->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(area_named("IDD_TOOLPANE")->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(menu, &s).ok());
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  // The press goes to a window other than the menu, and that alone must close the menu and clear
  // the remembered handle.
  QTest::mousePress(area_named("IDD_CONTROLS")->viewport(), Qt::LeftButton, {}, QPoint(390, 290));
  QTest::mouseRelease(area_named("IDD_CONTROLS")->viewport(), Qt::LeftButton, {}, QPoint(390, 290));
  ASSERT_TRUE(wimp_get_window_state(menu, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);
  EXPECT_EQ(wimp_menu_window(), 0);
}

}  // namespace
