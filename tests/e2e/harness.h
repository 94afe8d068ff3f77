// The end-to-end harness: runs the real program in the test's process, as
// `main` does (`app_start_program`, then `app_run`, its message loop), and
// drives it from a second thread through real input only: key and mouse
// events delivered to the widgets a person would use, menus opened on the
// real menu bar, dialogues answered through their buttons and fields.
//
//   TEST(Journey, OpensAFile) {
//     e2e::Session s("opens_a_file");
//     const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
//     const int status = s.run({file}, [&](e2e::Driver& d) {
//       d.wait_until("the database window", [] { return e2e::document_windows() == 1; });
//       d.menu("Query > Search...");
//       d.key(Qt::Key_Escape);
//       d.menu("File > Exit");
//     });
//     EXPECT_EQ(status, 0);
//   }
//
// The script runs on its own thread; the program keeps the main thread.
// Whatever touches the program's widgets or data runs on the main thread
// through `Driver::on_main` (inside the program's turn, as every event
// is).  Input is posted and the driver returns once the program has taken
// it: the input handled, or the program waiting in a loop of its own (a
// dialogue it opened, a menu).  A step that does not happen within its time
// stops the script with a failure; the harness then closes what is open and
// ends the program.  Each test runs in a process of its own (e2e_main.cpp),
// since the program starts once per process.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/core/wimp_blocks.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace e2e {

// A step of the script that did not happen: ends the script.
struct Stop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Driver;

// One run of the program: a folder of its own (its profile lives there:
// XDG_CONFIG_HOME points into it), the program's directory with its
// default files, and the script.
class Session {
 public:
  explicit Session(const std::string& name);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& leaf) const { return root_ + "/" + leaf; }
  // A database file made by qbtool from CSV text (first line the field
  // names); its full path.  Stops the test when qbtool fails.
  std::string make_database(const std::string& leaf, const std::string& csv);
  // Writes a text file; its full path.
  std::string write_file(const std::string& leaf, const std::string& text);

  // Starts the program with these command-line words (`quillbase WORDS`),
  // runs the script beside it and returns the program's exit status.  The
  // program ends by itself (a quit the script chose), or, once the script
  // is over, the harness closes its dialogues and asks it to quit.
  int run(const std::vector<std::string>& words, const std::function<void(Driver&)>& script);

 private:
  std::string root_;
};

enum class Button { kLeft, kRight, kMiddle };

class Driver {
 public:
  // How long a step may take (scaled by QB_E2E_TIME_SCALE, for slow trees).
  static std::chrono::milliseconds step_time(int ms = 10000);

  // --- The main thread ---------------------------------------------------
  // Runs `f` on the main thread inside the program's turn and returns what
  // it returns.  Stops the test when the program does not answer in time.
  template <typename F>
  auto on_main(F f) -> decltype(f()) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> done = task->get_future();
    post([task] { (*task)(); });
    wait_for_main(done);
    return done.get();
  }
  // Waits until `condition` (run on the main thread) holds; `what` names it
  // in the failure.
  void wait_until(const std::string& what, const std::function<bool()>& condition, int ms = 10000);
  // Lets the program finish what the last input started: queued events,
  // the idle pass (frames shown, bars rebuilt).
  void settle();
  // Whether the program's message loop has ended.
  bool ended() const;
  // Long work (a sort, opening a file) takes turns of the desktop in which
  // the script's calls run too.  By default settle and wait_until wait for
  // the program outside such work; with `on` they take it as it is in the
  // middle of the work (a script that watches the work and stops it).
  void observe_work(bool on) { observe_work_ = on; }
  // Waits for the program to end by itself (a quit the script chose).
  void wait_for_end(int ms = 10000);

  // --- Keys (to the widget with the keyboard focus, else the active window)
  void key(int qt_key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Types text (UTF-8) as key presses, one character at a time.
  void type(const std::string& utf8);

  // --- The mouse ---------------------------------------------------------
  // A click at a point of a widget (local pixels).  The widget is found on
  // the main thread by `find` each time it is needed.
  using WidgetFinder = std::function<QWidget*()>;
  void click(const WidgetFinder& find, QPoint at, Button button = Button::kLeft,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void double_click(const WidgetFinder& find, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // A press, moves in steps and a release, from one point of the widget to
  // another.
  // With `release` false the button stays held at `to` (a drag under way,
  // to look at); release_window lets it go.
  void drag(const WidgetFinder& find, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
            bool release = true);
  // Clicks at a point of an emulated window's work area (OS units, y up
  // from the work area's top left: negative downwards), on the widget that
  // shows it there.
  void click_window(WindowHandle window, int32_t work_x, int32_t work_y, Button button = Button::kLeft,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void double_click_window(WindowHandle window, int32_t work_x, int32_t work_y);
  void drag_window(WindowHandle window, int32_t from_x, int32_t from_y, int32_t to_x, int32_t to_y,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool release = true);
  // Moves the pointer, no button held, to a point of the window's work area.
  void move_window(WindowHandle window, int32_t work_x, int32_t work_y);
  // Turns the mouse wheel over a point of the window's work area: `notches`
  // away from the person (up) when positive, towards them when negative.
  void wheel_window(WindowHandle window, int32_t work_x, int32_t work_y, int notches);
  // Lets the held button go at a point of the window's work area.
  void release_window(WindowHandle window, int32_t work_x, int32_t work_y);
  // A file dragged from the file manager and dropped at a point of the
  // window's work area: the drag's enter, move and drop events, carrying
  // the file's URL, as Qt delivers them.
  void drop_file_window(WindowHandle window, int32_t work_x, int32_t work_y, const std::string& path);
  // The pixel of snapshot pictures (the main window) that shows a point of
  // an emulated window's work area.
  QPoint snapshot_point(WindowHandle window, int32_t work_x, int32_t work_y);
  // Clicks the middle of the frame bound to the field in the active
  // window's layout (frame_box).
  void click_frame(const std::string& field, Button button = Button::kLeft,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Clicks in the frame at `along` of the way across it (0 its left edge,
  // 1 its right), in the middle of its height: a caret near its start.
  void click_frame_along(const std::string& field, double along);
  // Clicks the middle of an icon of a window's work area (icon_middle):
  // the tools and buttons the window draws itself.
  void click_icon(WindowHandle window, int32_t icon);
  // The same in the active window.
  void click_icon(int32_t icon);
  // Chooses the item of the pop-up menu in front whose visible text is
  // `name`, with a click; the items seen, separated by ", ", go to
  // `*items`.  When there is no such item the menu is closed with Escape
  // and the items seen are returned; "" when the item was chosen.
  std::string choose_popup_item(const std::string& name, std::string* items = nullptr);
  // Clicks the middle of a control of the active window's tool column, by
  // its object name (1100 + its icon's number).
  void click_control(const std::string& name);
  // The text the frame bound to the field shows in the active window
  // (frame_text, read on the main thread).
  std::string shown(const std::string& field);

  // --- The menu bar and the tool bar --------------------------------------
  // Chooses an entry of the menu bar by its visible path ("File > Export >
  // CSV..."; access-key marks and shortcuts left out), with real clicks on
  // the bar, on each submenu and on the item.
  void menu(const std::string& path);
  // The same with the keyboard: Alt and the access key of the bar's menu,
  // then the access keys down the path.
  void menu_by_keys(const std::string& path);
  // Whether the bar has the entry, and whether it is enabled when its menu
  // opens (the menu is opened with a click and closed with Escape).
  bool menu_has(const std::string& path);
  bool menu_enabled(const std::string& path);
  // Whether the entry shows its tick when its menu opens (opened with
  // clicks, closed with Escape).
  bool menu_ticked(const std::string& path);
  // The visible texts of a menu of the bar ("" the bar itself), as shown
  // when it opens; separators as "-".
  std::vector<std::string> menu_texts(const std::string& path);
  // Clicks the tool-bar button of a command id.
  void tool_button(int32_t command_id);

  // --- Dialogues ----------------------------------------------------------
  // Waits for a dialogue (a window of the program other than the main
  // window) whose title holds `title`, and returns its title.
  std::string wait_dialogue(const std::string& title, int ms = 10000);
  // The title of the dialogue in front ("" none).
  std::string dialogue_title();
  // The texts of the labels of the dialogue in front, joined by newlines
  // (a message box's message among them).
  std::string dialogue_text();
  // Clicks the button whose text (without "&") is `text` in the dialogue in
  // front.
  void press(const std::string& text);
  // Clicks the control named `name` (template dialogues name theirs by
  // 1100 + icon number; Qt dialogues by id) in the dialogue in front.
  void press_control(const std::string& name);
  // Puts the keyboard focus in the control named `name` of the dialogue in
  // front with a click, selects its text and types `utf8` over it.
  void fill(const std::string& name, const std::string& utf8);
  // Answers a file dialogue: types the path into its name box and presses
  // Return.
  void answer_file_dialogue(const std::string& path);
  // Whether a dialogue is in front.
  bool dialogue_open();

  // --- The program's state, read on the main thread ------------------------
  std::string status_text();
  // The id of the bar on the main frame (128, or 800 + the root entry).
  int32_t menu_bar_id();
  // The titles of the child frames in the main window, the active first.
  std::vector<std::string> frame_titles();

  // Where input goes now, for failure messages: the focus widget, the
  // active window, the modal widget and the pop-up (class, name, title).
  std::string input_report();

  // Keeps a picture of the main window (PNG) under the test's folder and
  // under build/e2e-shots when QB_E2E_SHOTS is set; its path.
  std::string snapshot(const std::string& leaf);

  // (The harness's own.)
  Driver(Session& session, std::atomic<bool>* ended) : session_(session), ended_(ended) {}
  void post(std::function<void()> f);
  void post_input(std::function<void()> f);
  void finish();

 private:
  template <typename R>
  void wait_for_main(std::future<R>& done) {
    if (done.wait_for(step_time()) != std::future_status::ready) main_not_answering();
  }
  [[noreturn]] void main_not_answering();
  // Opens the bar's menu menus[0], then each submenu down the list, with
  // clicks; "" when the last is open, else what went wrong.
  std::string open_menus(const std::vector<std::string>& menus);
  // Waits until the open menu is `menu` and (unless empty) has `item`.
  std::string wait_for_item(const std::string& menu, const std::string& item);
  // Opens the menus down to the path's item (named in *item); "" when it
  // is there, else what went wrong.
  std::string open_to(const std::string& path, std::string* item);
  // The same, stopping the script when the item is not there; whether it
  // is enabled.
  bool open_to_item(const std::string& path);
  void close_menus();

  Session& session_;
  std::atomic<bool>* ended_;
  bool observe_work_ = false;
};

// A point of a window's work area (OS units, y up from its top left:
// negative downwards).
struct WorkPoint {
  int32_t x = 0, y = 0;
};

// --- Readers for conditions (main thread) -----------------------------------
// The database windows open.
int document_windows();
// The database window that owns the menus (the active one), or null.
DocumentWindow* active_window();
// The view kind of the active database window (-1 none).
int active_view_kind();
// The window handle of the active database window (0 none).
WindowHandle active_handle();
// The work-area box (OS units: x0, y0, x1, y1, y up from the top left, so
// negative downwards) of the frame bound to the field named `field` (its
// name after the last ".") in the active window's layout; false for none.
bool frame_box(const std::string& field, int32_t box[4]);
// The middle of an icon of a window's work area ({0, 0} when the window
// has no such icon).
WorkPoint icon_middle(WindowHandle window, int32_t icon);
// The text the frame bound to the field shows in the active window;
// "<no window>" or "<no frame>" when there is none to show it.
std::string frame_text(const std::string& field);
// The widget with the keyboard focus, else the modal dialogue, the active
// pop-up, the active window or the main frame.
QWidget* input_target();
// The dialogue in front: the modal widget, else a visible top-level window
// other than the main frame, the newest first.
QWidget* front_dialogue();
// The visible text of an action or widget, without "&" and the shortcut.
std::string plain_text(const QString& text);

// --- Reading the file back ---------------------------------------------------
// qbtool's output and status for a command line (`qbtool ARGS`).
struct ToolOutput {
  int status;
  std::string out;
};
ToolOutput qbtool(const std::string& args);
// The records of a table (its name or number) as qbtool lists them: a line
// of field names, then a line per record, tab-separated.  A table made
// from "People.qb1.csv" by make_database is named "People qb1".
std::string records_of(const std::string& file, const std::string& table);
// The name of the file's first table, as qbtool lists the tables.
std::string first_table(const std::string& file);
// The cell of record `id` (its ID column) under the heading `field` in the
// file's first table as qbtool lists it ("<not found>", "<no heading>",
// "<short row>" when it has none).
std::string stored_cell(const std::string& file, const std::string& id, const std::string& field);

}  // namespace e2e
