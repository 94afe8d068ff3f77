// The main frame and the child frames on Qt.
//
// The main frame is the program's one top-level window: a QMainWindow whose
// centre is a QMdiArea, with tool bar 132, a status bar (a message pane,
// then Caps Lock, Num Lock and Scroll Lock), menu bar 128 and the
// accelerators of table 128 as shortcuts of the window.  Its show state
// ("normal", "minimized", "maximized") is written to the profile, section
// "Windows", key "showmain", on every size change.  Child frames hold one
// document view each, carry the icon of their document kind, and write
// "showchild" when the user changes their state after their first
// activation.
#pragma once

#include <QMainWindow>
#include <QMdiSubWindow>

#include <cstdint>
#include <string>

#include "shell/menus/menu_bar.h"
#include "shell/layer.h"

class QLabel;
namespace qb::dbwindows { struct DocumentWindow; }
class QMdiArea;

namespace qb::shell {

// Show states: the index of the word in the profile and the show command.
enum ShowState : int { kShowHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3 };
// Reads a show-state word of section "Windows": "hide" (which would start a
// frame nothing can show) reads as normal; missing or unknown, maximised.
int read_show_state(const char* key);
extern const char* const kShowStateWords[5];

class MainFrame : public QMainWindow {
 public:
  MainFrame();
  ~MainFrame() override;

  // Tool bar, status bar, menu bar 128 and the accelerators; false when a
  // resource is missing or damaged.
  bool create();
  QMdiArea* mdi() const { return mdi_; }
  // Status pane 0, shown at once (Latin-1).
  void set_status_text(const char* text);
  std::string status_text() const;
  // The database window that owns the menus (null: none) and the entry of
  // its root menu; the bar follows at the next update_menu_bar.
  void set_menu_owner(void* owner, int32_t root_entry);
  void* menu_owner() const { return menu_owner_; }
  int32_t menu_root() const { return menu_root_; }
  // Makes the bar match the menu owner: bar 800 + the root entry, built
  // after the owner's tick-and-shade pass, its lists expanded; with none,
  // bar 128.  Built again only when the resource, the
  // owner or (for an owner's bar) the menus' change count changed, and
  // never while a menu is open.
  void update_menu_bar(int force);
  // The dynamic ids of the bar's lists.
  const MenuBarRanges& menu_ranges() const { return ranges_; }
  int32_t menu_resource_id() const { return menu_id_; }
  int menu_builds() const { return menu_builds_; }
  // Shows the frame in a show state.
  void show_with_state(int state);
  // Fills the recent-file items of the File menu again.
  void refresh_recent_files();
  // The accelerators work in every window of the program but dialogues:
  // enabled or disabled as the active window changes.
  void follow_active_window();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Files dropped on the frame open as if named on the command line.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool build_menu_bar(int32_t resource);
  bool build_tool_bar();
  bool build_accelerators();
  void store_show_state();

  QMdiArea* mdi_ = nullptr;
  QLabel* message_ = nullptr;
  QMenu* recent_menu_ = nullptr;
  class QAction* recent_anchor_ = nullptr;
  int32_t menu_id_ = 0;
  int menu_builds_ = 0;
  void* menu_owner_ = nullptr;
  int32_t menu_root_ = -1;
  void* built_owner_ = nullptr;
  int32_t built_request_ = 0;
  uint32_t built_change_ = 0;
  bool built_subset_ = false;  // the owner showed a subset when the bar was built
  MenuBarRanges ranges_;
};

// The main frame while it exists, else null.
MainFrame* main_frame();

// Child frames: icon 129 database files, 130 graphs, 131 templates, 128
// the base.
class ChildFrame : public QMdiSubWindow {
 public:
  explicit ChildFrame(int icon_id);
  ~ChildFrame() override;
  int icon_id() const { return icon_id_; }
  bool creating() const { return creating_; }
  // The first activation: a show command of -1 takes the child show state;
  // the frame then stops being in creation.
  void activate_frame(int show);
  // The database window the frame holds (null: none).
  DocumentWindow* window() const { return window_; }
  // Holds the window, noting its present handle (set again when the window
  // is made again with another).
  void set_window(DocumentWindow* window);

 protected:
  void changeEvent(QEvent* event) override;
  // The user moved or sized the frame (maximising it too): its window
  // hears of its new place, and its panes follow.
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int icon_id_;
  // The held window while it is still the one that was set: open, with the
  // handle noted (a later window may take a closed one's address); or null.
  DocumentWindow* live_window() const;

  DocumentWindow* window_ = nullptr;
  int32_t handle_ = 0;  // the window's handle when set
  bool creating_ = true;
};

// The show state of child frames (1 until start-up reads "showchild").
int child_show_state();
void set_child_show_state(int state);
// The frame constructed last, until the outermost dispatch ends.
ChildFrame* child_frame_pending();

// The frame icons 128 to 131, drawn by the program.
QIcon frame_icon(int id);

}  // namespace qb::shell
