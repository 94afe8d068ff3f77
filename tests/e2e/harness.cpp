/*
 * Runs the real program on the main thread while a test script on a second thread works it through
 * a Driver. Clicks, keys and questions are queued to the main thread's event loop, because widgets
 * belong to that thread; after an input, settle() holds the script until the program has taken it
 * in. A step that can't be done throws Stop, which Session::run turns into a test failure before
 * it has the program closed. The readers near the end walk the program's live windows and belong
 * on the main thread, while the qbtool ones read the database file on disk.
 */
#include "e2e/harness.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QScreen>
#include <QWheelEvent>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/coords.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/files/app_directory.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/event_pump.h"
#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"
#include "shell/app/app_start_up.h"
#include "shell/app/application.h"
#include "shell/app/main_frame.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace e2e {

namespace {

// Factor by which the waits are stretched on a slow machine. atof gives 0 for text that is not a
// number, so that, zero and negative values all fall back to 1. With "2.5", step_time(5000)
// becomes 12500 ms.
double time_scale() {
  const char* s = std::getenv("QB_E2E_TIME_SCALE");
  const double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}

// "Edit > Select all" gives "Edit" and "Select all". The separator includes its spaces, so "A>B"
// stays one part. There is at least one part even for an empty path, which lets callers take the
// first or last without a check.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t next = path.find(" > ", at);
    parts.push_back(path.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 3;
  }
  return parts;
}

// Compares the text as shown, without access-key marks or shortcut, and minds case. Hidden actions
// and separators are passed over, and the first match wins.
QAction* action_named(const QList<QAction*>& actions, const std::string& text) {
  for (QAction* a : actions)
    if (!a->isSeparator() && a->isVisible() && plain_text(a->text()) == text) return a;
  return nullptr;
}

// Goes into the failure messages, so that a misspelt item can be compared with what the menu
// really held.
std::string list_of(const QList<QAction*>& actions) {
  std::string s;
  for (QAction* a : actions) {
    if (a->isSeparator() || !a->isVisible()) continue;
    if (!s.empty()) s += ", ";
    s += "\"" + plain_text(a->text()) + "\"";
  }
  return s;
}

// The item of the open menu (the active pop-up) with the visible text.
QAction* open_menu_item(const std::string& text, QMenu** menu) {
  *menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  // *menu is null when the pop-up is no QMenu, and is set even when the item is not found; callers
  // use it only once they hold an action.
  return *menu ? action_named((*menu)->actions(), text) : nullptr;
}

// Null while there is no main frame, so callers test it before use.
QMenuBar* bar() {
  MainFrame* f = main_frame();
  return f ? f->menuBar() : nullptr;
}

// The global pixel of a point of an emulated window's work area, and the
// widget under it; false when the window shows nowhere.
bool window_point(WindowHandle window, int32_t work_x, int32_t work_y, QWidget** widget, QPoint* local) {
  WindowState state;
  // A non-zero result is an error, and the window then counts as not shown.
  if (wimp_get_window_state(window, &state)) return false;
  HostWindow* host = window_host(window);
  QWidget* shown = host ? qt_host_widget(host) : nullptr;
  if (!shown) return false;
  // Where the window shows the point (a fixed tool column's points stay put
  // as the page scrolls).
  int32_t cx = 0, cy = 0;
  if (!window_work_to_client(window, work_x, work_y, &cx, &cy)) return false;
  // Client offsets run right and down from the top left corner, two screen units to each, while
  // screen y runs upwards. With the left edge at 100 and the top at 900, client (10, 5) is (120,
  // 890).
  const DevicePoint p = os_point_to_screen(state.visible[0] + 2 * cx, state.visible[3] - 2 * cy);
  const QPoint global(p.x, p.y);
  QWidget* target = shown;
  // QTest sends an event to exactly the widget it is given and does not look for a child under the
  // point, so the deepest child has to be picked here. Without one, the host widget itself takes
  // the event.
  if (QWidget* child = shown->childAt(shown->mapFromGlobal(global))) target = child;
  *widget = target;
  *local = target->mapFromGlobal(global);
  return true;
}

// A press on a window that is not active activates it first: the window
// manager's part, which the offscreen platform has no one to play.
void activate_for_press(QWidget* w) {
  QWidget* top = w ? w->window() : nullptr;
  // A pop-up or modal dialogue holds the input, so the window beneath is not activated over it.
  if (!top || QApplication::activePopupWidget() || QApplication::activeModalWidget()) return;
  if (QApplication::activeWindow() == top) return;
  top->activateWindow();
  // The activation and the focus change it brings are handled now, before the press arrives.
  QCoreApplication::processEvents();
}

// With no window active (a dialogue has closed), the main window takes the
// keyboard back: the window manager's part again.
void activate_after_dialogue() {
  // Must come before the input target is looked up, since activating the main window can change
  // which widget has the focus.
  if (QApplication::activeWindow() || QApplication::activePopupWidget()) return;
  if (MainFrame* f = main_frame(); f && f->isVisible()) {
    f->activateWindow();
    QCoreApplication::processEvents();
  }
}

// Where a person clicks a control: on the mark of an option or radio button
// (its label may end well before the control does), else its middle.
QPoint click_point(const QWidget* w) {
  // The mark is taken as a square at the left end: a check box 200 wide and 20 high is clicked at
  // (10, 10), not at (100, 10).
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
    return QPoint(w->height() / 2, w->height() / 2);
  return w->rect().center();
}

Qt::MouseButton qt_button(Button b) {
  return b == Button::kRight ? Qt::RightButton : b == Button::kMiddle ? Qt::MiddleButton : Qt::LeftButton;
}

}  // namespace

// Text as a person reads it: the shortcut after the tab goes, a single '&' is dropped and "&&"
// shows as one. "&Save\tCtrl+S" gives "Save", and "R&&D" gives "R&D".
std::string plain_text(const QString& text) {
  QString t = text;
  const qsizetype tab = t.indexOf(QLatin1Char('\t'));
  if (tab >= 0) t.truncate(tab);
  QString out;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (t[i] == QLatin1Char('&')) {
      // The extra step passes the second '&' of the pair, which would otherwise be read as a mark
      // of its own.
      if (i + 1 < t.size() && t[i + 1] == QLatin1Char('&')) out += QLatin1Char('&'), ++i;
      continue;
    }
    out += t[i];
  }
  return out.toStdString();
}

// --- Session ------------------------------------------------------------------------

Session::Session(const std::string& name) : root_(std::string(QB_TEST_TMP) + "/e2e-" + name) {
  // Cleared before the folders are made: a run kept with QB_E2E_KEEP, or one that ended through
  // _Exit without running destructors, leaves its files here, and an old profile would spoil the
  // first start.
  TestDir::remove_tree(root_);
  ::mkdir(root_.c_str(), 0777);
  ::mkdir((root_ + "/config").c_str(), 0777);
  // The profile is the program's own INI file under the XDG folder: a first
  // start for every test.
  ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  // The default files are found beside the program, as when installed.
  app_directory_set(QB_PROGRAM_DIR);
}

Session::~Session() {
  // Setting the variable to anything, even to nothing, keeps the folder for a look afterwards.
  if (!std::getenv("QB_E2E_KEEP")) TestDir::remove_tree(root_);
}

// Binary mode writes the line ends as given. The temporary stream closes at the end of its
// statement, so the file is complete on disk before the path is returned to a caller that hands it
// to another process.
std::string Session::write_file(const std::string& leaf, const std::string& text) {
  const std::string p = path(leaf);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string Session::make_database(const std::string& leaf, const std::string& csv) {
  // The CSV takes the whole leaf with ".csv" added, so "People.qb1" is imported from
  // "People.qb1.csv". The frame undo test then finds its table under the name "People qb1".
  const std::string source = write_file(leaf + ".csv", csv);
  const std::string p = path(leaf);
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import '" + source + "' '" + p + "' 2>&1");
  // The tool's error output is part of made.out through 2>&1, so the failure shows why the import
  // was refused. Stop follows because nothing after this can work without the file.
  if (made.status != 0) {
    ADD_FAILURE() << "qbtool import failed: " << made.out;
    throw Stop("no database to open");
  }
  ::unlink(source.c_str());
  return p;
}

// Call it on the main thread, which it keeps until the program and the script have both ended. The
// words follow the program name as its arguments, and the result is the program's exit status.
int Session::run(const std::vector<std::string>& words, const std::function<void(Driver&)>& script) {
  // The application object first, so that the script can reach the main
  // thread from the start (the start-up choice runs inside start-up).
  qt_application();
  // The two flags cross the threads in opposite directions: ended is set here and read by the
  // script, script_done the other way round. Both live in this call's frame, so the thread has to
  // be joined before it returns.
  std::atomic<bool> ended{false};
  std::atomic<bool> script_done{false};
  std::thread thread([&] {
    Driver d(*this, &ended);
    // An exception that left the thread's function would terminate the whole process, so Stop is
    // caught here and reported as a failure of this test.
    try {
      script(d);
    } catch (const Stop& stop) {
      ADD_FAILURE() << stop.what();
    }
    // Runs after a Stop as well. A script that gave up half way would otherwise leave app_run()
    // going with no one to close the program.
    d.finish();
    script_done = true;
  });
  std::vector<std::string> args{"quillbase"};
  args.insert(args.end(), words.begin(), words.end());
  // The pointers lead into the strings of args, so args must not change from here on. The closing
  // null is not counted in the size passed below.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // Stays 1 when start-up returns false, and app_run() is then not entered.
  int status = 1;
  if (app_start_program(static_cast<int>(args.size()), argv.data())) status = app_run();
  ended = true;
  // What the script asks after the end still gets its answer (there is
  // nothing left to act on), so that it ends at once.
  while (!script_done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // script_done is the thread's last act, so this join waits only for it to return.
  thread.join();
  return status;
}

// --- Driver: the main thread ----------------------------------------------------------

std::chrono::milliseconds Driver::step_time(int ms) {
  // The result is cut to whole milliseconds: 5000 at a scale of 1.5 gives 7500.
  return std::chrono::milliseconds(static_cast<int64_t>(ms * time_scale()));
}

bool Driver::ended() const { return ended_->load(); }

// The flag goes up only after app_run() has returned, so a program still asking a question on its
// way out runs into the deadline. The report in the message then names the dialogue in the way.
void Driver::wait_for_end(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + step_time(ms);
  while (!ended()) {
    if (std::chrono::steady_clock::now() > deadline)
      throw Stop("waited " + std::to_string(step_time(ms).count()) + " ms for the program to end (" +
                 input_report() + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Returns before f has run. The queued connection leaves f to the next turn of the main thread's
// event loop, including a loop nested inside a modal dialogue, so f has to own whatever it uses.
void Driver::post(std::function<void()> f) {
  QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

// Does not return: it either throws Stop or ends the process. After the end of the program the
// silence is expected and only the script stops.
void Driver::main_not_answering() {
  if (ended()) throw Stop("the program ended while the script waited for it");
  // The program is busy or stuck outside any message loop: nothing more can
  // be asked of it, and nothing in this process can end it in order.
  std::fprintf(stderr, "FAILED: the program did not answer within %lld ms (busy or blocked)\n",
               static_cast<long long>(step_time().count()));
  // _Exit runs no destructors or exit handlers and need not write out buffered output, so all
  // streams are flushed first or the message and the test log could be lost.
  std::fflush(nullptr);
  std::_Exit(3);
}

// f may still be running when this returns: a click that opens a modal dialogue stays inside its
// call until the dialogue closes. Captures must therefore be by value, since references to the
// caller's variables could outlive them.
void Driver::post_input(std::function<void()> f) {
  post(std::move(f));
  // Queued calls run in order: once a call posted after the input has run,
  // the input has been handled, or the program is waiting in a loop of its
  // own that the input opened (which also runs queued calls).
  settle();
}

void Driver::settle() {
  // Two round trips, a pause for timers due at once (the idle pass runs
  // from the poll), and one more.
  on_main([] { return 0; });
  on_main([] { return 0; });
  // With the program gone there are no timers or long work left to wait for.
  if (ended()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(30 * time_scale())));
  // A call that ran in a turn that long work took (opening a file, a
  // sort) saw the program in the middle of that work: again, until one
  // runs after it.
  const auto deadline = std::chrono::steady_clock::now() + step_time();
  // Reaching the deadline is no error here: the script simply goes on. observe_work_ turns the
  // wait off for scripts that look at the program in the middle of its work.
  while (on_main([] { return event_pump_in_busy_turn(); }) && !observe_work_ && !ended() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The condition runs on the main thread, so it may read widgets and windows directly. It is tried
// before the end and the deadline are looked at, so one that already holds succeeds whatever the
// time allowed. The text in what completes the message, as in "waited 5000 ms for layout design".
void Driver::wait_until(const std::string& what, const std::function<bool()>& condition, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + step_time(ms);
  for (;;) {
    // Not in the middle of long work, unless the script looks at that.
    if (on_main([this, &condition] { return (observe_work_ || !event_pump_in_busy_turn()) && condition(); })) return;
    if (ended()) throw Stop("the program ended while the script waited for " + what);
    if (std::chrono::steady_clock::now() > deadline)
      throw Stop("waited " + std::to_string(step_time(ms).count()) + " ms for " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Up to 200 rounds of 50 ms, about ten seconds, and not stretched by the time scale. The rounds
// repeat because turning down one dialogue, or asking to quit, can bring up another.
void Driver::finish() {
  // A program the script left running is closed: its dialogues and menus
  // go, then it is asked to quit as the desktop would at log-out.
  for (int round = 0; round < 200 && !ended(); ++round) {
    // Posted without waiting for an answer: this runs outside the try block in run(), where a Stop
    // would take the process down.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
          // reject() is the dialogue's cancel, so nothing the script left half entered is
          // confirmed.
          for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
          event_pump_request_quit();
        },
        Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// --- Keys ---------------------------------------------------------------------------------

void Driver::key(int qt_key, Qt::KeyboardModifiers modifiers) {
  post_input([qt_key, modifiers] {
    activate_after_dialogue();
    // The target is looked up on the main thread at the moment of the press, after the activation
    // above. With no target the key is dropped.
    if (QWidget* target = input_target()) QTest::keyClick(target, static_cast<Qt::Key>(qt_key), modifiers);
  });
}

// Characters go one at a time, with a settle after each, because any of them may move the focus or
// open a dialogue. The next then goes where a person's typing would.
void Driver::type(const std::string& utf8) {
  const QString text = QString::fromUtf8(utf8.c_str());
  for (QChar c : text) {
    post_input([c] {
      activate_after_dialogue();
      QWidget* target = input_target();
      if (!target) return;
      // A key press carrying the character, as the keyboard gives it.
      Qt::Key k = Qt::Key_unknown;
      // Qt's key codes for printable ASCII are the codes of the capitals. 'a' and 'A' both give
      // Key_A and differ in their text and in Shift; 'é' stays Key_unknown, and its text alone
      // carries it.
      const char16_t u = c.toUpper().unicode();
      if (u >= u' ' && u <= u'~') k = static_cast<Qt::Key>(u);
      // Line ends and tabs are sent as the Return and Tab keys, so they act as those keys do in
      // the widget, for instance by moving on to the next field.
      if (c == QLatin1Char('\n')) {
        QTest::keyClick(target, Qt::Key_Return);
        return;
      }
      if (c == QLatin1Char('\t')) {
        QTest::keyClick(target, Qt::Key_Tab);
        return;
      }
      // Shift goes with capital letters only; a character such as '!' is sent without it.
      const Qt::KeyboardModifiers m = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
      QTest::sendKeyEvent(QTest::Press, target, k, QString(c), m);
      QTest::sendKeyEvent(QTest::Release, target, k, QString(c), m);
    });
  }
}

// --- The mouse ---------------------------------------------------------------------------

namespace {

// A click as a press and a release.  The press may open a menu whose
// choice makes the window again (a layout chosen from a pop-up of its tool
// icons): the release then goes nowhere, as the pointer's would.
void press_and_release(QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at) {
  // Becomes null if the press destroys the widget, where the plain pointer would be left dangling.
  const QPointer<QWidget> alive(w);
  QTest::mousePress(w, button, modifiers, at);
  if (alive) QTest::mouseRelease(w, button, modifiers, at);
}

}  // namespace

// The finder runs twice on the main thread. The first run lets a missing widget throw Stop in the
// script's own thread; the second, at the click itself, allows for the widget having gone or been
// made again in between, and then does nothing if there is none. The point is in the widget's own
// pixels.
void Driver::click(const WidgetFinder& find, QPoint at, Button button, Qt::KeyboardModifiers modifiers) {
  if (!on_main([&] { return find() != nullptr; })) throw Stop("no widget to click");
  post_input([find, at, button, modifiers] {
    if (QWidget* w = find()) {
      activate_for_press(w);
      press_and_release(w, qt_button(button), modifiers, at);
    }
  });
}

void Driver::double_click(const WidgetFinder& find, QPoint at, Qt::KeyboardModifiers modifiers) {
  if (!on_main([&] { return find() != nullptr; })) throw Stop("no widget to double-click");
  post_input([find, at, modifiers] {
    if (QWidget* w = find()) {
      activate_for_press(w);
      QTest::mouseDClick(w, Qt::LeftButton, modifiers, at);
    }
  });
}

// Press, moves and release are separate inputs, so the program handles each one, and repaints or
// scrolls if it wants to, before the next arrives.
void Driver::drag(const WidgetFinder& find, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers, bool release) {
  if (!on_main([&] { return find() != nullptr; })) throw Stop("no widget to drag on");
  post_input([find, from, modifiers] {
    if (QWidget* w = find()) {
      activate_for_press(w);
      QTest::mousePress(w, Qt::LeftButton, modifiers, from);
    }
  });
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the end. From (10, 10) to
    // (90, 50) the moves go to (20, 15), (30, 20) and so on up to (90, 50).
    const QPoint p = from + (to - from) * i / kSteps;
    // The keys held at the press stay held all the way (Shift for a copy).
    post_input([find, p, modifiers] {
      // QTest::mouseMove takes no modifiers, so the move is sent through mouseEvent. The button is
      // NoButton because a move is not caused by one.
      if (QWidget* w = find()) QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, modifiers, p);
    });
  }
  // The button is left down, so that a script can look at the drag half way; release_window() ends
  // it.
  if (!release) return;
  post_input([find, to, modifiers] {
    if (QWidget* w = find()) QTest::mouseRelease(w, Qt::LeftButton, modifiers, to);
  });
}

// The point is in work-area coordinates and is turned into a widget and a pixel twice: once to
// throw if the window is not shown, and again at the click, since the window may have moved or
// scrolled by then.
void Driver::click_window(WindowHandle window, int32_t x, int32_t y, Button button, Qt::KeyboardModifiers modifiers) {
  const bool shown = on_main([&] {
    QWidget* w = nullptr;
    QPoint p;
    return window_point(window, x, y, &w, &p);
  });
  if (!shown) throw Stop("window " + std::to_string(window) + " is not shown");
  post_input([window, x, y, button, modifiers] {
    QWidget* w = nullptr;
    QPoint p;
    if (window_point(window, x, y, &w, &p)) {
      activate_for_press(w);
      press_and_release(w, qt_button(button), modifiers, p);
    }
  });
}

// Unlike click_window(), a window that is not shown is no error here: nothing is sent.
void Driver::move_window(WindowHandle window, int32_t x, int32_t y) {
  post_input([window, x, y] {
    QWidget* w = nullptr;
    QPoint p;
    if (window_point(window, x, y, &w, &p)) QTest::mouseMove(w, p);
  });
}

void Driver::wheel_window(WindowHandle window, int32_t x, int32_t y, int notches) {
  post_input([window, x, y, notches] {
    QWidget* w = nullptr;
    QPoint p;
    if (!window_point(window, x, y, &w, &p)) return;
    // One event for each notch, as a wheel gives them, rather than one large turn. 120 is Qt's
    // angle for a standard notch, and positive means away from the user.
    for (int i = 0; i < std::abs(notches); ++i) {
      const QPoint delta(0, notches > 0 ? 120 : -120);
      QWheelEvent turn(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
      QApplication::sendEvent(w, &turn);
    }
  });
}

void Driver::double_click_window(WindowHandle window, int32_t x, int32_t y) {
  post_input([window, x, y] {
    QWidget* w = nullptr;
    QPoint p;
    if (window_point(window, x, y, &w, &p)) {
      activate_for_press(w);
      QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, p);
    }
  });
}

void Driver::drag_window(WindowHandle window, int32_t fx, int32_t fy, int32_t tx, int32_t ty,
                         Qt::KeyboardModifiers modifiers, bool release) {
  // Brings the result of the look-up over to the script's thread. The widget is held by a QPointer
  // because it may be destroyed before the drag starts.
  struct Ends {
    QPointer<QWidget> widget;
    QPoint from, to;
  };
  const Ends ends = on_main([&] {
    Ends e;
    QWidget* w = nullptr;
    QWidget* w2 = nullptr;
    if (window_point(window, fx, fy, &w, &e.from) && window_point(window, tx, ty, &w2, &e.to)) {
      // Both ends on the widget the drag starts on.
      e.to = w->mapFromGlobal(w2->mapToGlobal(e.to));
      // Set only when both ends were found, so a null widget also stands for an end that could not
      // be placed.
      e.widget = w;
    }
    return e;
  });
  if (!ends.widget) throw Stop("window " + std::to_string(window) + " is not shown");
  const QPointer<QWidget> widget = ends.widget;
  // The pixels are fixed before the press, so a page that scrolls during the drag does not shift
  // the end point. If the widget goes, the finder gives null and the remaining steps do nothing.
  drag([widget] { return widget.data(); }, ends.from, ends.to, modifiers, release);
}

// Ends a drag that was started with release set to false, using the left button and no modifiers.
void Driver::release_window(WindowHandle window, int32_t x, int32_t y) {
  post_input([window, x, y] {
    QWidget* w = nullptr;
    QPoint p;
    if (window_point(window, x, y, &w, &p)) QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
  });
}

void Driver::drop_file_window(WindowHandle window, int32_t x, int32_t y, const std::string& path) {
  post_input([window, x, y, path] {
    QWidget* w = nullptr;
    QPoint p;
    if (!window_point(window, x, y, &w, &p)) return;
    // Lives on the stack and can do so because sendEvent() returns only when the event has been
    // handled.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // Enter, move and drop have to come in this order: Qt passes the later ones to the widget that
    // took the enter event.
    QDragEnterEvent enter(p, actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDragMoveEvent move(p, actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    if (!move.isAccepted()) return;  // refused, as a person would see
    QDropEvent drop(QPointF(p), actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
  });
}

// In the main frame's own pixels, the same area snapshot() saves, so a test can look up the point
// in the picture. (-1, -1) means there is no such point.
QPoint Driver::snapshot_point(WindowHandle window, int32_t x, int32_t y) {
  return on_main([window, x, y] {
    QWidget* w = nullptr;
    QPoint p;
    MainFrame* f = main_frame();
    if (!f || !window_point(window, x, y, &w, &p)) return QPoint(-1, -1);
    return f->mapFromGlobal(w->mapToGlobal(p));
  });
}

// The box comes back in the window's work coordinates, so a frame from 100 to 300 across is
// clicked at 200. Handle 0 stands for no active window or no frame of that field.
void Driver::click_frame(const std::string& field, Button button, Qt::KeyboardModifiers modifiers) {
  int32_t box[4] = {};
  const WindowHandle window = on_main([&] { return frame_box(field, box) ? active_handle() : WindowHandle{0}; });
  if (!window) throw Stop("no frame of the field \"" + field + "\" in the active window");
  click_window(window, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2, button, modifiers);
}

// along is a share of the frame's width, from 0 at its left edge to 1 at its right: 0.9 of a frame
// from 100 to 300 clicks at 280. The height is the middle one.
void Driver::click_frame_along(const std::string& field, double along) {
  int32_t box[4] = {};
  const WindowHandle window = on_main([&] { return frame_box(field, box) ? active_handle() : WindowHandle{0}; });
  if (!window) throw Stop("no frame of the field \"" + field + "\" in the active window");
  click_window(window, box[0] + int32_t((box[2] - box[0]) * along), (box[1] + box[3]) / 2);
}

void Driver::click_icon(WindowHandle window, int32_t icon) {
  const WorkPoint p = on_main([window, icon] { return icon_middle(window, icon); });
  click_window(window, p.x, p.y);
}

void Driver::click_icon(int32_t icon) { click_icon(on_main([] { return active_handle(); }), icon); }

// Returns an empty string once the item has been clicked, and otherwise the list of items that
// were there, with the menu closed again. items_out gets the list either way.
std::string Driver::choose_popup_item(const std::string& name, std::string* items_out) {
  wait_until("a pop-up menu", [] { return QApplication::activePopupWidget() != nullptr; });
  std::string items;
  const QPoint at = on_main([&items, &name] {
    QPoint p(-1, -1);
    // The loop runs on past a match so that the list is complete. With two items of the same text,
    // the last one is clicked.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const std::string text = plain_text(a->text());
        items += (items.empty() ? "" : ", ") + text;
        if (text == name) p = menu->actionGeometry(a).center();
      }
    return p;
  });
  if (items_out) *items_out = items;
  if (at == QPoint(-1, -1)) {
    key(Qt::Key_Escape);
    return items;
  }
  // Goes to whatever pop-up is open at the moment of the click, at the point measured in the one
  // seen above.
  click([]() -> QWidget* { return QApplication::activePopupWidget(); }, at);
  return "";
}

// Looks the control up by object name inside the active document window. If it is missing, the
// middle is a null point and click() throws.
void Driver::click_control(const std::string& name) {
  const WidgetFinder find = [name]() -> QWidget* {
    QWidget* shown = qt_host_widget(window_host(active_handle()));
    return shown ? shown->findChild<QWidget*>(QString::fromLatin1(name.c_str())) : nullptr;
  };
  const QPoint middle = on_main([&find] {
    QWidget* w = find();
    return w ? w->rect().center() : QPoint();
  });
  click(find, middle);
}

std::string Driver::shown(const std::string& field) {
  return on_main([&field] { return frame_text(field); });
}

// --- Menus -------------------------------------------------------------------------------

std::string Driver::open_menus(const std::vector<std::string>& menus) {
  // The bar's menu: a click on its title.
  const std::string top = menus[0];
  // In these menu helpers an empty string means success, and anything else is the reason, ready to
  // be put into a Stop message.
  const std::string missing = on_main([top]() -> std::string {
    QMenuBar* b = bar();
    if (!b) return "no menu bar";
    if (!action_named(b->actions(), top)) return "no menu \"" + top + "\" on the bar (" + list_of(b->actions()) + ")";
    return "";
  });
  if (!missing.empty()) return missing;
  post_input([top] {
    QMenuBar* b = bar();
    QAction* a = b ? action_named(b->actions(), top) : nullptr;
    if (!a) return;
    activate_for_press(b);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->actionGeometry(a).center());
  });
  // Each submenu on the way: a click on its item opens it.
  std::string open = top;
  // Level 0 is the title on the bar, opened above. Before each click the menu has to be open and
  // hold the item, because a submenu may take a moment to appear.
  for (size_t level = 1; level < menus.size(); ++level) {
    const std::string name = menus[level];
    const std::string why = wait_for_item(open, name);
    if (!why.empty()) return why;
    post_input([name] {
      QMenu* m = nullptr;
      QAction* a = open_menu_item(name, &m);
      if (!a) return;
      // The pointer reaches the item first, as a real one would, so that it is the menu's current
      // item when the click comes.
      QTest::mouseMove(m, m->actionGeometry(a).center());
      QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, m->actionGeometry(a).center());
    });
    open = name;
  }
  // An empty item asks only that the last menu has opened.
  return wait_for_item(open, "");
}

// Asks again every 10 ms for up to five seconds, scaled. The reason returned is the latest one, so
// it tells a menu that did not open from one that opened without the item.
std::string Driver::wait_for_item(const std::string& menu, const std::string& item) {
  std::string why;
  const auto deadline = std::chrono::steady_clock::now() + step_time(5000);
  for (;;) {
    why = on_main([menu, item]() -> std::string {
      // The title of the open menu is compared because, while a submenu is on its way, the active
      // pop-up is still its parent.
      auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!m || !m->isVisible() || !m->menuAction() || plain_text(m->menuAction()->text()) != menu)
        return "the menu \"" + menu + "\" did not open";
      if (!item.empty() && !action_named(m->actions(), item))
        return "no item \"" + item + "\" in the menu \"" + menu + "\" (" + list_of(m->actions()) + ")";
      return "";
    });
    if (why.empty() || std::chrono::steady_clock::now() > deadline) return why;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Escape closes one level at a time, so nested menus take several. The limit of eight keeps a
// pop-up that ignores Escape from holding the script for ever.
void Driver::close_menus() {
  for (int i = 0; i < 8; ++i) {
    if (!on_main([] { return QApplication::activePopupWidget() != nullptr; })) return;
    key(Qt::Key_Escape);
  }
}

// The last part is the item and the rest are menus: "File > Export > Text" opens File, then
// Export, and looks there for "Text". Whatever was opened stays open, on failure too, so the
// caller has to close it or click.
std::string Driver::open_to(const std::string& path, std::string* item) {
  std::vector<std::string> parts = split_path(path);
  if (parts.size() < 2) throw Stop("a menu path names a menu and an item: \"" + path + "\"");
  *item = parts.back();
  parts.pop_back();
  const std::string why = open_menus(parts);
  return why.empty() ? wait_for_item(parts.back(), *item) : why;
}

// Returns with the menu still open and tells whether the item can be chosen. A missing item throws
// Stop, after the menus are closed, so false means that it is there but shaded.
bool Driver::open_to_item(const std::string& path) {
  std::string item;
  if (const std::string why = open_to(path, &item); !why.empty()) {
    close_menus();
    throw Stop("menu \"" + path + "\": " + why);
  }
  return on_main([item] {
    QMenu* m = nullptr;
    QAction* a = open_menu_item(item, &m);
    return a && a->isEnabled();
  });
}

// A shaded item is an error rather than a click with no effect. Otherwise the menu is still open
// from the check, and the item is clicked in it.
void Driver::menu(const std::string& path) {
  if (!open_to_item(path)) {
    close_menus();
    throw Stop("menu \"" + path + "\" is shaded");
  }
  const std::string item = split_path(path).back();
  post_input([item] {
    QMenu* m = nullptr;
    QAction* a = open_menu_item(item, &m);
    if (!a) return;
    const QPoint at = m->actionGeometry(a).center();
    QTest::mouseMove(m, at);
    QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, at);
  });
}

void Driver::menu_by_keys(const std::string& path) {
  const std::vector<std::string> parts = split_path(path);
  // The access key of each step, read from the texts as shown.
  auto access_key = [](const QString& text) -> int {
    // "E&xit" gives 'X'. The capital is taken because Qt's key codes for letters are those of the
    // capitals.
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
      if (text[i] == QLatin1Char('&') && text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper().unicode();
    return 0;
  };
  const int first = on_main([&] {
    QMenuBar* b = bar();
    QAction* a = b ? action_named(b->actions(), parts[0]) : nullptr;
    return a ? access_key(a->text()) : 0;
  });
  if (!first) throw Stop("menu \"" + parts[0] + "\" has no access key");
  // Alt goes with the first key only, to open the menu from the bar. Later keys reach the open
  // menu plain, as input_target() puts a pop-up first.
  key(first, Qt::AltModifier);
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string name = parts[i];
    int k = 0;
    const auto deadline = std::chrono::steady_clock::now() + step_time(5000);
    // Sending the key before the submenu is up would give it to the parent menu, so the item has
    // to be found in the open menu first.
    while (!k && std::chrono::steady_clock::now() < deadline) {
      k = on_main([&] {
        QMenu* m = nullptr;
        QAction* a = open_menu_item(name, &m);
        return a ? access_key(a->text()) : 0;
      });
      if (!k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!k) {
      close_menus();
      throw Stop("menu \"" + path + "\": no access key for \"" + name + "\"");
    }
    key(k);
  }
}

// Answers false for a missing menu or item, where menu_enabled() and menu_ticked() throw. A path
// without an item still throws.
bool Driver::menu_has(const std::string& path) {
  std::string item;
  const std::string why = open_to(path, &item);
  close_menus();
  return why.empty();
}

bool Driver::menu_enabled(const std::string& path) {
  const bool enabled = open_to_item(path);
  close_menus();
  return enabled;
}

bool Driver::menu_ticked(const std::string& path) {
  std::string item;
  if (const std::string why = open_to(path, &item); !why.empty()) {
    close_menus();
    throw Stop("menu \"" + path + "\": " + why);
  }
  const bool ticked = on_main([item] {
    QMenu* m = nullptr;
    QAction* a = open_menu_item(item, &m);
    // An item that cannot be ticked counts as not ticked.
    return a && a->isCheckable() && a->isChecked();
  });
  close_menus();
  return ticked;
}

// Separators come back as "-" and hidden items are left out, so a test can compare the whole
// layout of a menu. An empty path gives the titles on the bar and opens nothing.
std::vector<std::string> Driver::menu_texts(const std::string& path) {
  auto texts_of = [](const QList<QAction*>& actions) {
    std::vector<std::string> out;
    for (QAction* a : actions) {
      if (!a->isVisible()) continue;
      out.push_back(a->isSeparator() ? "-" : plain_text(a->text()));
    }
    return out;
  };
  if (path.empty()) return on_main([&] { return bar() ? texts_of(bar()->actions()) : std::vector<std::string>{}; });
  // The path names menus only, with no item at its end, so it goes straight to open_menus().
  const std::string why = open_menus(split_path(path));
  if (!why.empty()) {
    close_menus();
    throw Stop("menu \"" + path + "\": " + why);
  }
  const std::vector<std::string> texts = on_main([&] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return m ? texts_of(m->actions()) : std::vector<std::string>{};
  });
  close_menus();
  return texts;
}

// The command's number, as text, is the object name of its action on the tool bar. Stop is thrown
// when the bar or the action is not there.
void Driver::tool_button(int32_t id) {
  const QString name = QString::number(id);
  auto find = [name]() -> QWidget* {
    MainFrame* f = main_frame();
    auto* tools = f ? f->findChild<QToolBar*>(QStringLiteral("ToolBar132")) : nullptr;
    if (!tools) return nullptr;
    for (QAction* a : tools->actions())
      if (a->objectName() == name) return tools->widgetForAction(a);
    return nullptr;
  };
  if (!on_main([&] { return find() != nullptr; })) throw Stop("no tool-bar button for command " + name.toStdString());
  click(find, QPoint(8, 8));
}

// --- Dialogues ----------------------------------------------------------------------------

QWidget* front_dialogue() {
  // A modal dialogue comes first, titled or not, because it holds the input. Failing that, the
  // active window is taken if it qualifies, and otherwise the last suitable window in Qt's list.
  if (QWidget* m = QApplication::activeModalWidget()) return m;
  MainFrame* f = main_frame();
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == f || !w->isVisible() || qobject_cast<QMenu*>(w)) continue;
    if (w->windowType() != Qt::Dialog && w->windowType() != Qt::Window && w->windowType() != Qt::Tool) continue;
    // Panes of their own (tool boxes, rulers) have no title; dialogues do.
    if (w->windowTitle().isEmpty()) continue;
    if (QApplication::activeWindow() == w) return w;
    found = w;
  }
  return found;
}

// The title need only contain the given text, and the whole title is returned. On failure, the
// report of what holds the input is added, which often names the dialogue that came up instead.
std::string Driver::wait_dialogue(const std::string& title, int ms) {
  std::string seen;
  try {
    wait_until(
        "a dialogue titled \"" + title + "\"",
        [&] {
          QWidget* d = front_dialogue();
          seen = d ? d->windowTitle().toStdString() : std::string();
          return d && seen.find(title) != std::string::npos;
        },
        ms);
  } catch (const Stop& stop) {
    throw Stop(std::string(stop.what()) + " (" + input_report() + ")");
  }
  return seen;
}

std::string Driver::dialogue_title() {
  return on_main([] {
    QWidget* d = front_dialogue();
    return d ? d->windowTitle().toStdString() : std::string();
  });
}

bool Driver::dialogue_open() {
  return on_main([] { return front_dialogue() != nullptr; });
}

// Text of the visible labels, one to a line, as the labels store it, so rich text keeps its tags.
// Buttons and edit fields are not included.
std::string Driver::dialogue_text() {
  return on_main([] {
    std::string s;
    QWidget* d = front_dialogue();
    if (!d) return s;
    for (QLabel* l : d->findChildren<QLabel*>()) {
      if (!l->isVisible() || l->text().isEmpty()) continue;
      if (!s.empty()) s += "\n";
      s += l->text().toStdString();
    }
    return s;
  });
}

// The button is found by its whole text without the access-key mark, so "&Discard" answers to
// "Discard". If it is missing, the failure lists the visible buttons of the dialogue in front.
void Driver::press(const std::string& text) {
  auto find = [text]() -> QWidget* {
    QWidget* d = front_dialogue();
    if (!d) return nullptr;
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
      if (b->isVisible() && plain_text(b->text()) == text) return b;
    return nullptr;
  };
  const std::string have = on_main([&]() -> std::string {
    if (find()) return "";
    QWidget* d = front_dialogue();
    if (!d) return "no dialogue";
    std::string names;
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
      if (b->isVisible()) names += " \"" + plain_text(b->text()) + "\"";
    return "in \"" + d->windowTitle().toStdString() + "\":" + names;
  });
  if (!have.empty()) throw Stop("no button \"" + text + "\" (" + have + ")");
  click(find, on_main([&] { return click_point(find()); }));
}

// Takes the control's object name, not its text, and a hidden control counts as missing.
void Driver::press_control(const std::string& name) {
  auto find = [name]() -> QWidget* {
    QWidget* d = front_dialogue();
    if (!d) return nullptr;
    QWidget* c = d->findChild<QWidget*>(QString::fromStdString(name));
    return c && c->isVisible() ? c : nullptr;
  };
  if (!on_main([&] { return find() != nullptr; })) throw Stop("no control \"" + name + "\" in the dialogue in front");
  click(find, on_main([&] { return click_point(find()); }));
}

void Driver::fill(const std::string& name, const std::string& utf8) {
  press_control(name);
  key(Qt::Key_A, Qt::ControlModifier);
  // Needed for an empty text: type() then sends nothing, and the old contents would stay, merely
  // selected.
  key(Qt::Key_Delete);
  type(utf8);
}

// "fileNameEdit" is the object name of the name field in Qt's own file dialogue. The first
// character typed replaces the selected text, and Return accepts the dialogue.
void Driver::answer_file_dialogue(const std::string& path) {
  wait_until("a file dialogue", [] {
    QWidget* d = QApplication::activeModalWidget();
    return d && d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) != nullptr;
  });
  auto find = []() -> QWidget* {
    QWidget* d = QApplication::activeModalWidget();
    return d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  };
  click(find, on_main([&] { return click_point(find()); }));
  key(Qt::Key_A, Qt::ControlModifier);
  type(path);
  key(Qt::Key_Return);
}

// --- State --------------------------------------------------------------------------------

std::string Driver::status_text() {
  return on_main([] { return main_frame() ? main_frame()->status_text() : std::string(); });
}

int32_t Driver::menu_bar_id() {
  return on_main([] { return main_frame() ? main_frame()->menu_resource_id() : 0; });
}

std::vector<std::string> Driver::frame_titles() {
  return on_main([] {
    std::vector<std::string> titles;
    MainFrame* f = main_frame();
    if (!f) return titles;
    QMdiSubWindow* active = f->mdi()->activeSubWindow();
    // activeSubWindow() is null while the application is not active; currentSubWindow() still
    // gives the one that was in front. The front window's title leads the list, and the others
    // follow in the order they were made.
    if (!active) active = f->mdi()->currentSubWindow();
    if (active && active->isVisible()) titles.push_back(active->windowTitle().toStdString());
    for (QMdiSubWindow* s : f->mdi()->subWindowList())
      if (s != active && s->isVisible()) titles.push_back(s->windowTitle().toStdString());
    return titles;
  });
}

// One line for failure messages: where the focus, the active window, the modal dialogue and the
// pop-up are, each "none" if absent, with the text of a message box if one is up.
std::string Driver::input_report() {
  return on_main([] {
    auto describe = [](const char* role, const QWidget* w) {
      std::string s = std::string(role) + " ";
      if (!w) return s + "none";
      s += w->metaObject()->className();
      if (!w->objectName().isEmpty()) s += " \"" + w->objectName().toStdString() + "\"";
      if (!w->windowTitle().isEmpty()) s += " titled \"" + w->windowTitle().toStdString() + "\"";
      return s;
    };
    std::string said;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      said = " saying \"" + box->text().toStdString() + "\"";
    return describe("focus", QApplication::focusWidget()) + "; " + describe("active", QApplication::activeWindow()) +
           "; " + describe("modal", QApplication::activeModalWidget()) + said + "; " +
           describe("pop-up", QApplication::activePopupWidget());
  });
}

// The picture holds the main frame and its children; dialogues are windows of their own and do not
// appear in it. It goes into the session's folder, which the destructor removes.
std::string Driver::snapshot(const std::string& leaf) {
  const std::string p = session_.path(leaf);
  on_main([p] {
    if (MainFrame* f = main_frame()) f->grab().save(QString::fromStdString(p));
    return 0;
  });
  // Copies the picture out of the session's folder so that it outlasts the test. The leaf is kept,
  // so a picture of the same name from another test is replaced.
  if (std::getenv("QB_E2E_SHOTS")) {
    const std::string dir = std::string(QB_TEST_TMP) + "/../e2e-shots";
    ::mkdir(dir.c_str(), 0777);
    run_tool("cp '" + p + "' '" + dir + "/" + leaf + "'");
  }
  return p;
}

// --- Readers -------------------------------------------------------------------------------

int document_windows() {
  int n = 0;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) ++n;
  return n;
}

DocumentWindow* active_window() {
  MainFrame* f = main_frame();
  // The owner is an untyped pointer, so it is checked against the document windows before the
  // cast. Anything else that owns the menu gives null.
  void* owner = f ? f->menu_owner() : nullptr;
  return owner && dbwin_is_window(owner) ? static_cast<DocumentWindow*>(owner) : nullptr;
}

// -1 means no document window. The frame copy test waits for 0 as layout design.
int active_view_kind() {
  DocumentWindow* w = active_window();
  return w ? w->view_kind : -1;
}

WindowHandle active_handle() {
  DocumentWindow* w = active_window();
  return w ? w->handle : 0;
}

// The order in which keys find their widget: an open pop-up takes them ahead of the focus widget,
// and the main frame is the last resort.
QWidget* input_target() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return main_frame();
}

WorkPoint icon_middle(WindowHandle window, int32_t icon) {
  WorkPoint p;
  uint8_t block[wimp::kIconSize];
  if (window && !wimp_get_icon_state(window, icon, block)) {
    // The block starts with the icon's box as left, bottom, right and top. Edges at 40 and 120
    // give a middle of 80.
    p.x = (wimp::word(block, 0) + wimp::word(block, 8)) / 2;
    p.y = (wimp::word(block, 4) + wimp::word(block, 12)) / 2;
  }
  return p;
}

// The text now in the frame, which may not be stored yet. A missing window or frame is returned as
// a text in angle brackets, so a failed comparison shows what was wrong.
std::string frame_text(const std::string& field) {
  DocumentWindow* w = active_window();
  if (!w || !w->view) return "<no window>";
  for (WindowRecord* r = dbwin_shown_chain(w); r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      const std::string& name = o->field_name;
      // A name may carry a prefix up to its last dot, which is ignored: "Staff.Town" answers to
      // "Town", as does a plain "Town".
      const size_t dot = name.rfind('.');
      if (o->frame && o->field && (dot == std::string::npos ? name : name.substr(dot + 1)) == field)
        return o->frame->text;
    }
  return "<no frame>";
}

// Gives the box of the first frame showing the field, in work coordinates at the window's scale,
// with 100% used when the scale is not positive. On false, box is left untouched.
bool frame_box(const std::string& field, int32_t box[4]) {
  DocumentWindow* w = active_window();
  WindowRecord* chain = w && w->view ? dbwin_shown_chain(w) : nullptr;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      const std::string& name = o->field_name;
      const size_t dot = name.rfind('.');
      if (!o->frame || (dot == std::string::npos ? name : name.substr(dot + 1)) != field) continue;
      layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : kLayoutScale100, box);
      return true;
    }
  return false;
}

ToolOutput qbtool(const std::string& args) {
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " " + args + " 2>&1");
  return {r.status, r.out};
}

// Reads the file on disk, so it shows what the program has written there and not what is still in
// a frame.
std::string records_of(const std::string& file, const std::string& table) {
  return qbtool("records '" + file + "' '" + table + "'").out;
}

std::string first_table(const std::string& file) {
  const std::string out = qbtool("tables '" + file + "'").out;
  // The line of the first table: its number, a tab, its name.
  size_t line = 0;
  // Lines that do not begin with a digit, such as a heading, are skipped. With no line left, line
  // reaches the end of the text and the result is empty.
  while (line < out.size() && !(out[line] >= '0' && out[line] <= '9')) {
    line = out.find('\n', line);
    line = line == std::string::npos ? out.size() : line + 1;
  }
  const size_t a = line >= out.size() ? std::string::npos : out.find('\t', line);
  // The name ends at a second tab: "1\tPeople\t2" has its tabs at 1 and 8, which gives the six
  // characters of "People". Without that second tab the result is empty.
  const size_t b = a == std::string::npos ? a : out.find('\t', a + 1);
  return b == std::string::npos ? "" : out.substr(a + 1, b - a - 1);
}

// Cuts the tool's listing into rows and cells, then reads where the field's column crosses the
// record's row. The texts in angle brackets tell the failures apart, though "<not found>" covers
// both an unknown field and an unknown record.
std::string stored_cell(const std::string& file, const std::string& id, const std::string& field) {
  const std::string out = records_of(file, first_table(file));
  std::vector<std::vector<std::string>> rows;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::vector<std::string> cells;
    for (size_t c = at;;) {
      const size_t tab = out.find('\t', c);
      // A tab past the end of the line belongs to a later row, so the rest of this line is the
      // last cell. "1\tAnn\tLeeds" gives three cells, and an empty line gives one empty cell.
      if (tab == std::string::npos || tab > end) {
        cells.push_back(out.substr(c, end - c));
        break;
      }
      cells.push_back(out.substr(c, tab - c));
      c = tab + 1;
    }
    rows.push_back(cells);
    at = end + 1;
  }
  // Lines ahead of the heading are passed over; the heading is the first row whose first cell is
  // "ID". Records are looked for below it only.
  size_t head = 0;
  while (head < rows.size() && (rows[head].empty() || rows[head][0] != "ID")) ++head;
  if (head == rows.size()) return "<no heading>";
  for (size_t i = 0; i < rows[head].size(); ++i)
    if (rows[head][i] == field)
      for (size_t r = head + 1; r < rows.size(); ++r)
        if (!rows[r].empty() && rows[r][0] == id) return i < rows[r].size() ? rows[r][i] : "<short row>";
  return "<not found>";
}

}  // namespace e2e
