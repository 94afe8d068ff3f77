// Editor windows in their frames, on Qt.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTest>

#include "desktop/classes/editor_window.h"
#include "desktop/core/caret.h"
#include "desktop/core/window_object.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

using testsupport::area_named;
using testsupport::EventLog;

// Opens the window as asked, as a program's open handler does.
Err open_as_asked(WimpEvent* e, void* handle, int* claimed) {
  // This comes before any use of the handle: the removal event can arrive when the window is torn
  // down after the test body, and the log is a local of that body.
  if (e->word[0] == wimp::kRemoved) return Err();
  // Logged ahead of the filter below, so the tests can count events that this handler doesn't
  // claim.
  static_cast<EventLog*>(handle)->events.push_back(*e);
  if (e->word[0] != wimp::kOpenWindow) return Err();
  *claimed = 1;
  WindowOpen open;
  std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
  return wimp_open_window(&open);
}

class EditorWindowTest : public testsupport::QtWindowTest {};

TEST_F(EditorWindowTest, AFramedWindowSitsInsideItsMarginsAndOnlyAUserResizeAsksToOpen) {
  WindowHandle w = make("Editor");
  ASSERT_NE(w, 0);
  EventLog log;
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, open_as_asked, &log).ok());
  const int32_t margins[4] = {8, 8, 8, 8};
  ASSERT_TRUE(wimp_set_window_margins(w, margins).ok());
  // The box is 640 by 480 OS units. At two units to a pixel that makes the frame of 320 by 240
  // checked below, and the margins of 8 units become 4 pixels.
  WindowOpen open{w, {200, 200, 840, 680}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  QApplication::processEvents();

  WindowObject* o = window_lookup(w);
  ASSERT_NE(o->editor, nullptr);
  const PixelRect frame = o->editor->outer()->client_rect();
  const PixelRect child = o->editor->client()->client_rect();
  EXPECT_EQ(frame.width(), 320);
  EXPECT_EQ(frame.height(), 240);
  EXPECT_EQ(child.left, frame.left + 4);
  EXPECT_EQ(child.top, frame.top + 4);
  QAbstractScrollArea* area = area_named("IDD_EDITOR");
  ASSERT_NE(area, nullptr);
  // On the right the frame also has to hold the vertical scroll bar, so its width comes off as
  // well as the margin.
  EXPECT_EQ(child.right, frame.right - 4 - area->verticalScrollBar()->width());
  EXPECT_EQ(area->verticalScrollBar()->pageStep(), 480 - 16);  // the page, in OS units

  // Placing it from the program asks nothing; a resize by the user asks once.
  EXPECT_TRUE(log.of(wimp::kOpenWindow).empty());
  WindowOpen moved{w, {100, 100, 700, 500}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&moved).ok());
  QApplication::processEvents();
  EXPECT_TRUE(log.of(wimp::kOpenWindow).empty());
  // Resizing the frame through Qt stands for the user dragging its edge: 400 by 260 pixels must be
  // asked for as 800 by 520 units.
  area->window()->resize(400, 260);
  QApplication::processEvents();
  const std::vector<WimpEvent> requests = log.of(wimp::kOpenWindow);
  // The handler answers the request by opening the window, which resizes it again. A count of one
  // proves that this doesn't set off another request.
  ASSERT_EQ(requests.size(), 1u);
  WindowOpen asked;
  std::memcpy(static_cast<void*>(&asked), requests[0].data(), sizeof asked);
  EXPECT_EQ(asked.visible[2] - asked.visible[0], 800);
  EXPECT_EQ(asked.visible[3] - asked.visible[1], 520);
}

// The handler records requests without opening the window, so the scroll offset stays at -400 and
// each case starts from there.
TEST_F(EditorWindowTest, TheScrollBarMovesByLinesAndPagesAndIgnoresOtherCodes) {
  WindowHandle w = make("Editor");
  EventLog log;
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log).ok());
  WindowOpen open{w, {200, 200, 840, 680}, 0, -400, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  // The window object owns the editor, so this pointer is good only while the window exists.
  EditorWindow* editor = window_lookup(w)->editor.get();
  struct Case {
    int code;
    int32_t scroll_y;
  } cases[] = {{0, -352}, {1, -448}, {2, 80}, {3, -880}, {5, -300}, {6, 0}, {7, -1520}};
  for (const Case& c : cases) {
    log.events.clear();
    // The position 300 is passed with every code, but just code 5 uses it, giving -300.
    editor->host_scroll(1, c.code, 300);
    const std::vector<WimpEvent> sent = log.of(wimp::kOpenWindow);
    ASSERT_EQ(sent.size(), 1u) << c.code;
    EXPECT_EQ(sent[0].word[7], c.scroll_y) << c.code;  // scroll y of the open block
  }
  log.events.clear();
  editor->host_scroll(1, 8, 0);
  editor->host_scroll(1, 9, 0);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(EditorWindowTest, RightButtonIsAdjustAndClosingOnlyAsks) {
  WindowHandle w = make("Editor");
  EventLog log;
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log).ok());
  uint8_t* def = window_definition(w);
  // The work flags are changed before the window opens. With this setting a right press and
  // release must give a single click with code 256.
  put_le32(def + wimp::kWorkFlags, 10u << 12);
  WindowOpen open{w, {200, 200, 840, 680}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  QApplication::processEvents();
  QAbstractScrollArea* area = area_named("IDD_EDITOR");
  ASSERT_NE(area, nullptr);
  QTest::mousePress(area->viewport(), Qt::RightButton, {}, QPoint(10, 10));
  QTest::mouseRelease(area->viewport(), Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(log.click_codes(), std::vector<int32_t>{256});

  log.events.clear();
  area->window()->close();
  QApplication::processEvents();
  ASSERT_EQ(log.of(wimp::kCloseWindow).size(), 1u);
  // The handler only logs the request, so the window has to stay on the screen: closing it is left
  // to the program.
  EXPECT_TRUE(area->isVisible());
}

TEST_F(EditorWindowTest, AnUnframedWindowIsABorderedTopLevelWindowUntilTheShellNamesAFrame) {
  WindowHandle w = make("Footer");
  WindowObject* o = window_lookup(w);
  ASSERT_NE(o->editor, nullptr);
  // The editor object exists even without a frame, so code that needs the frame must test for
  // null.
  EXPECT_EQ(o->editor->frame(), nullptr);
  open(w);
  QAbstractScrollArea* area = area_named("IDD_FOOTER");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->isWindow());
  EXPECT_EQ(area->frameWidth(), 1);
  EXPECT_EQ(o->editor->client()->client_rect().width(), 200);
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(EditorWindowTest, TypedCharactersArePostedAsLatin1AndOthersRefused) {
  WindowHandle w = make("Editor");
  EventLog log;
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log).ok());
  WindowOpen open{w, {200, 200, 840, 680}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  QApplication::processEvents();
  QAbstractScrollArea* area = area_named("IDD_EDITOR");
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(wimp_set_caret_position(w, -1, 0, -40, 36, 0).ok());  // keys go to the caret's window
  // a, e acute, the euro sign (which Latin-1 lacks), then Tab
  for (const QString& text : {QStringLiteral("a"), QString(QChar(0xE9)), QString(QChar(0x20AC))}) {
    // The key is given as unknown, so the character can come only from the event's text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(area, &press);
  }
  // Qt normally uses Tab to move the focus; here it must reach the program as character 9.
  QTest::keyClick(area, Qt::Key_Tab);
  std::vector<int32_t> keys;
  for (const WimpEvent& e : log.of(wimp::kKeyPressed)) keys.push_back(e.word[7]);
  // Four keys go in and three come out: the euro sign is dropped, with no substitute character in
  // its place.
  EXPECT_EQ(keys, (std::vector<int32_t>{'a', 0xE9, 9}));
}

}  // namespace
