#include "shell/app/main_frame.h"

#include <QFontMetrics>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMoveEvent>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QPixmap>
#include <QShortcut>
#include <QWindow>
#include <QStatusBar>
#include <QScreen>
#include <QToolBar>

#include <cstdlib>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "desktop/core/task.h"
#include "desktop/core/window.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "host/clipboard/clip_exchange.h"
#include "host/services/profile.h"
#include "host/files/resources.h"
#include "platform/qt/host_window_qt.h"
#include "platform/qt/latin1.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_hooks.h"
#include "shell/app/app_start.h"
#include "shell/app/frame_icons.h"
#include "shell/menus/appmenu.h"
#include "shell/app/child_frames.h"
#include "shell/menus/menu_bar.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/documents/recent_files.h"
#include "shell/app/resource_text.h"
#include "shell/app/string_table.h"
#include "shell/app/tool_icons.h"
#include "shell/layer.h"

namespace qb::shell {

const char* const kShowStateWords[5] = {"hide", "normal", "minimized", "maximized", nullptr};

namespace {

MainFrame* g_main_frame = nullptr;
int g_child_show_state = kShowNormal;
int g_child_size_depth = 0;
ChildFrame* g_child_pending = nullptr;

int32_t number_of(const std::string& w) { return static_cast<int32_t>(std::strtol(w.c_str(), nullptr, 0)); }

// An action for a command, its id in its data and name.  An action of a
// menu built by add_bar_items is run by that menu (menu_runs_commands); any
// other runs its command itself.
QAction* command_action(QObject* parent, const QString& text, int32_t id, bool runs_itself = true) {
  auto* a = new QAction(text, parent);
  a->setData(id);
  a->setObjectName(QString::number(id));
  if (runs_itself) QObject::connect(a, &QAction::triggered, [id] { app_on_command(id); });
  std::string tip;
  if (app_load_string(id, &tip)) {
    const size_t nl = tip.find('\n');
    a->setStatusTip(qt_from_latin1(tip.substr(0, nl).c_str()));
    if (nl != std::string::npos) a->setToolTip(qt_from_latin1(tip.substr(nl + 1).c_str()));
  }
  return a;
}

const char* state_word(Qt::WindowStates s) {
  if (s & Qt::WindowMinimized) return kShowStateWords[kShowMinimized];
  if (s & Qt::WindowMaximized) return kShowStateWords[kShowMaximized];
  return kShowStateWords[kShowNormal];
}

}  // namespace

int read_show_state(const char* key) {
  const int s = profile_get_choice("Windows", key, kShowStateWords, kShowMaximized);
  return s == kShowHide ? kShowNormal : s;
}

MainFrame::MainFrame() {
  g_main_frame = this;
  setObjectName("MainFrame");
  char title[64];
  app_program_title(title, sizeof title);
  setWindowTitle(qt_from_latin1(title));
  setWindowIcon(frame_icon(128));
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName("MdiArea");
  mdi_->setBackground(QColor(0x80, 0x80, 0x80));
  setCentralWidget(mdi_);
  // The active database window owns the menus.  A dialogue over the frame
  // deactivates the area without changing its current frame, which keeps
  // the menus.
  QObject::connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* active) {
    if (!active) active = mdi_->currentSubWindow();
    child_frame_activated(dynamic_cast<ChildFrame*>(active));
  });
  setAcceptDrops(true);
  // Shown normally, the frame takes three quarters of the screen, centred.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize size(area.width() * 3 / 4, area.height() * 3 / 4);
    setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
  }
}

MainFrame::~MainFrame() {
  // The area outlives this part of the frame while QWidget's destructor
  // closes and hides the children, which activates sub-windows: nothing of
  // the frame may hear that.
  QObject::disconnect(qApp, nullptr, this, nullptr);
  if (mdi_) {
    QObject::disconnect(mdi_, nullptr, this, nullptr);
    // The focus leaves the windows first: the area may still name as its
    // focus child a widget of a window that went before it (a pane moved
    // between windows), which its destructor would tell.
    mdi_->setFocus(Qt::OtherFocusReason);
    delete mdi_;  // the child frames go while the frame is still whole
    mdi_ = nullptr;
  }
  if (g_main_frame == this) g_main_frame = nullptr;
}

MainFrame* main_frame() { return g_main_frame; }

bool MainFrame::create() {
  if (!build_tool_bar()) return false;
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  message_ = new QLabel(this);
  message_->setObjectName("StatusPane0");
  bar->addWidget(message_, 1);
  for (int32_t id : {0xE701, 0xE702, 0xE703}) {
    std::string text;
    app_load_string(id, &text);
    auto* indicator = new QLabel(qt_from_latin1(text.c_str()), this);
    indicator->setObjectName(QString::number(id));
    indicator->setAlignment(Qt::AlignCenter);
    indicator->setMinimumWidth(indicator->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
    indicator->setEnabled(false);  // no lock state is shown
    bar->addPermanentWidget(indicator);
  }
  std::string ready;
  app_load_string(0xE001, &ready);
  set_status_text(ready.c_str());
  // The bar's commands reach the application menus' dispatch.
  appmenu_attach_handlers();
  update_menu_bar(1);
  return menu_id_ == 128 && build_accelerators();
}

bool MainFrame::build_tool_bar() {
  std::vector<std::string> lines;
  if (!resource_lines("ShellTool132", &lines)) return false;
  QToolBar* bar = addToolBar(QStringLiteral("Standard"));
  bar->setObjectName("ToolBar132");
  bar->setMovable(true);
  bar->setIconSize(QSize(16, 16));
  for (const std::string& line : lines) {
    const auto w = resource_words(line);
    if (w[0] == "separator") {
      bar->addSeparator();
    } else if (w[0] == "button" && w.size() == 3) {
      QAction* a = command_action(bar, QString(), number_of(w[1]));
      a->setIcon(tool_icon(w[2]));
      bar->addAction(a);
    } else {
      return false;
    }
  }
  return true;
}

namespace {

// Just before a drop-down shows, its entries' ticks and shades are read
// again from the menu entry table (they change without a rebuild).
void follow_entry_flags(QMenu* menu) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
    for (QAction* a : menu->actions()) {
      const int id = a->data().toInt();
      if (const QVariant by = a->property("shaded_by"); by.isValid() && !a->menu()) {
        int spliced = 0, shaded = 0;
        menu_get_target(by.toInt(), &spliced, &shaded);
        a->setEnabled(shaded == 0 && !a->property("own_shaded").toBool());
        continue;
      }
      if (bool enabled = false; !a->menu() && app_command_enabled(id, &enabled)) {
        a->setEnabled(enabled);
        continue;
      }
      if (a->menu() || id < kFirstMenuCommand || id > kLastMenuCommand) continue;
      int tick = 0, shade = 0;
      menu_getflags(id - kFirstMenuCommand, &tick, &shade);
      a->setCheckable(tick != 0);
      a->setChecked(tick != 0);
      a->setEnabled(shade == 0);
    }
  });
}

// One connection per menu rather than one per entry (a list holds hundreds):
// a menu runs the command of an entry it made.  Its parent menus hear the
// same entry triggered, but made none of it.
void menu_runs_commands(QMenu* menu) {
  QObject::connect(menu, &QMenu::triggered, menu, [menu](QAction* a) {
    if (a->parent() == menu && !a->menu()) app_on_command(a->data().toInt());
  });
}

// The items of a bar tree into a Qt menu; `recent` gets the menu and the
// anchor of the recent-file list.
void add_bar_items(QMenu* menu, const std::vector<BarItem>& items, QMenu** recent, QAction** anchor) {
  menu_runs_commands(menu);
  for (const BarItem& item : items) {
    if (item.separator) {
      menu->addSeparator();
    } else if (item.recent) {
      *recent = menu;
      *anchor = menu->addSeparator();
      (*anchor)->setVisible(false);
    } else if (item.popup) {
      QMenu* sub = menu->addMenu(qt_from_latin1(item.text.c_str()));
      // An empty list's menu (no imports yet) is shaded rather than opening
      // on nothing.
      sub->setEnabled(!item.shaded && !item.items.empty());
      follow_entry_flags(sub);
      add_bar_items(sub, item.items, recent, anchor);
    } else {
      QAction* a = command_action(menu, qt_from_latin1(item.text.c_str()), item.id, false);
      a->setCheckable(item.ticked);
      a->setChecked(item.ticked);
      a->setEnabled(!item.shaded);
      if (item.shaded_by >= 0) {
        a->setProperty("shaded_by", item.shaded_by);
        a->setProperty("own_shaded", item.own_shaded);
      }
      // Menus have no columns here (long ones scroll); the break is kept.
      if (item.column_break) a->setProperty("column_break", true);
      menu->addAction(a);
    }
  }
}

}  // namespace

bool MainFrame::build_menu_bar(int32_t resource) {
  BarMenu tree;
  if (!menubar_load(resource, &tree)) return false;
  // One bar for the run, emptied and filled again: a maximised child frame
  // keeps its window controls in the bar's corner, which a new bar would
  // lose.  The old menus go once whatever they run has returned.
  QMenuBar* bar = menuBar();
  for (QAction* a : bar->actions()) {
    if (QMenu* m = a->menu()) {
      m->setParent(nullptr);
      m->deleteLater();
    }
  }
  bar->clear();
  bar->setObjectName(QStringLiteral("MenuBar%1").arg(resource));
  // The placeholders of lists made at run time take their lists now.
  menubar_reset_ranges(&ranges_, kFirstMenuCommand);
  ranges_.next_id = kFirstPopupCommand;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int limit =
      menubar_column_limit(screen ? screen->geometry().height() : 0, QFontMetrics(bar->font()).height());
  // A list that cannot be made leaves the bar with what was made before it.
  (void)menubar_expand(&tree.items, kFirstMenuCommand, kLastMenuCommand, &ranges_, limit);
  menubar_take_flags(&tree.items, kFirstMenuCommand, kLastMenuCommand);
  recent_menu_ = nullptr;
  recent_anchor_ = nullptr;
  for (const BarItem& top : tree.items) {
    QMenu* menu = bar->addMenu(qt_from_latin1(top.text.c_str()));
    // The owner's tick-and-shade pass runs first, so the flags read below
    // are the window's as it is now (a menu that would not open keeps them).
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this] {
      int32_t root = menu_root_;
      if (menu_owner_ && root >= 0) appmenu_update(&root, menu_owner_).ignore();
    });
    follow_entry_flags(menu);
    add_bar_items(menu, top.items, &recent_menu_, &recent_anchor_);
  }
  if (QAction* t = bar->findChild<QAction*>(QString::number(kIdViewToolbar))) t->setCheckable(true), t->setChecked(true);
  if (QAction* s = bar->findChild<QAction*>(QString::number(kIdViewStatusBar))) s->setCheckable(true), s->setChecked(true);
  refresh_recent_files();
  return true;
}

void MainFrame::refresh_recent_files() {
  if (!recent_menu_) return;
  for (QAction* a : recent_menu_->actions()) {
    const int id = a->data().toInt();
    if (id >= kIdFileMru1 && id < kIdFileMru1 + kRecentFileSlots) {
      recent_menu_->removeAction(a);
      a->deleteLater();
    }
  }
  std::vector<QAction*> items;
  for (int slot = 0; slot < kRecentFileSlots; ++slot) {
    const std::string path = recent_file(slot);
    if (path.empty()) continue;
    const QString leaf = QFileInfo(qt_from_latin1(path.c_str())).fileName();
    // The recent-file list's menu runs them (it was made by add_bar_items).
    items.push_back(
        command_action(recent_menu_, QStringLiteral("&%1 %2").arg(slot + 1).arg(leaf), kIdFileMru1 + slot, false));
  }
  // The list stands where "recent" stood; with no file it is not there.
  QList<QAction*> list(items.begin(), items.end());
  recent_menu_->insertActions(recent_anchor_, list);
}

bool MainFrame::build_accelerators() {
  std::vector<std::string> lines;
  if (!resource_lines("ShellAccel128", &lines)) return false;
  for (const std::string& line : lines) {
    const auto w = resource_words(line);
    if (w.size() != 2) return false;
    const QKeySequence keys(QString::fromLatin1(w[1].c_str()));
    if (keys.isEmpty()) return false;
    auto* shortcut = new QShortcut(keys, this);
    // The program's own windows (the frame and the emulated document
    // windows beside it) take these keys; dialogues keep their own use of
    // Return, Escape, Tab and the editing keys.
    shortcut->setContext(Qt::ApplicationShortcut);
    shortcut->setObjectName(QString::fromLatin1(w[1].c_str()));
    const int32_t id = number_of(w[0]);
    QObject::connect(shortcut, &QShortcut::activated, [id] { app_on_command(id); });
  }
  QObject::connect(qApp, &QApplication::focusChanged, this, [this] { follow_active_window(); });
  // A window that becomes active with no widget to take the focus (the
  // main window with no database window, once the start-up box has gone)
  // changes no widget's focus: the keys follow the active window itself.
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { follow_active_window(); });
  follow_active_window();
  return true;
}

void MainFrame::follow_active_window() {
  const QWidget* active = QApplication::activeWindow();
  const bool dialogue = QApplication::activeModalWidget() != nullptr ||
                        (active && (active->windowType() == Qt::Dialog || active->windowType() == Qt::Sheet) &&
                         !active->property(kProgramWindowProperty).toBool());
  for (QShortcut* s : findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) s->setEnabled(!dialogue);
}

void MainFrame::set_status_text(const char* text) {
  if (!message_) return;
  message_->setText(qt_from_latin1(text ? text : ""));
  message_->repaint();
}

std::string MainFrame::status_text() const {
  std::string s;
  if (message_) qt_to_latin1(message_->text(), &s);
  return s;
}

void MainFrame::set_menu_owner(void* owner, int32_t root_entry) {
  menu_owner_ = owner;
  menu_root_ = owner ? root_entry : -1;
}

void MainFrame::update_menu_bar(int force) {
  if (!force) return;
  // Never under an open menu: its actions would go.
  if (QApplication::activePopupWidget()) return;
  const int32_t id = menu_owner_ && menu_root_ >= 0 ? kFirstMenuCommand + menu_root_ : 128;
  // With no owner the entries that need a window are shaded again.
  if (id == 128 && built_request_ != 128) appmenu_attach_handlers();
  const uint32_t change = menu_change_count();
  // Bar 128 has no lists: built once.
  // Utilities offers the subset's entries only while a subset is shown:
  // the Subset button changes that without changing the menus.
  const bool subset = dbwin_is_window(menu_owner_) && static_cast<DocumentWindow*>(menu_owner_)->view &&
                      static_cast<DocumentWindow*>(menu_owner_)->view->subset != 0;
  if (id == built_request_ && menu_owner_ == built_owner_ && subset == built_subset_ &&
      (menu_id_ == 128 || change == built_change_))
    return;
  // The owner's tick-and-shade pass first: it gives the entries their
  // lists and the menus that depend on the window (the subset's utilities).
  if (id != 128 && dbwin_is_window(menu_owner_)) {
    int32_t root = menu_root_;
    appmenu_update(&root, menu_owner_).ignore();
  }
  // A root menu without a bar of its own shows the main menu.
  int32_t shown = id;
  if (!build_menu_bar(shown)) {
    shown = 128;
    if (id == 128 || !build_menu_bar(shown)) return;
  }
  ++menu_builds_;
  menu_id_ = shown;
  built_request_ = id;
  built_owner_ = menu_owner_;
  built_change_ = menu_change_count();
  built_subset_ = subset;
}

void MainFrame::show_with_state(int state) {
  switch (state) {
    case kShowMinimized:
      showMinimized();
      break;
    case kShowMaximized:
      showMaximized();
      break;
    default:
      showNormal();
      break;
  }
}

void MainFrame::store_show_state() {
  // Every size change stores the state; the file is rewritten only when the
  // word changes (a drag of the border sends many).
  const char* word = state_word(windowState());
  if (profile_read_string("Windows", "showmain", "") != word) profile_put_string("Windows", "showmain", word);
}

void MainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) store_show_state();
}

void MainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  store_show_state();
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // The frame goes when the quit protocol ends the program; a close asks it.
  event->ignore();
  if (wimp_dispatch_depth() != 0) {
    app_hooks().beep();
    return;
  }
  // Each database window first closes as its own close would, asking
  // about unsaved changes (Save, Discard or Cancel); a Cancel ends the quit
  // with the windows left as they are.
  while (DocumentWindow* w = dbwin_first()) {
    Err e;
    if (QuillbaseDoc* doc = quillbase_doc_of(w)) {
      e = quillbase_doc_close(doc, true);
    } else {
      wimp_dispatch_enter();
      e = dbwin_close_asking(w, true, false);
      wimp_dispatch_leave();
    }
    if (dbwin_is_window(w)) {
      if (e.is_error()) app_report_error(e).ignore();
      return;
    }
  }
  if (Err e = app_prequit()) app_report_error(e).ignore();
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void MainFrame::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    std::string path;
    if (!qt_to_latin1(url.toLocalFile(), &path)) {
      const QByteArray utf8 = url.toLocalFile().toUtf8();
      app_report_error(err_make(1, "BadCmdName", utf8.constData())).ignore();
      continue;
    }
    app_open_document_file(path);
  }
  event->acceptProposedAction();
}

// --- Child frames -----------------------------------------------------------------------

ChildFrame::ChildFrame(int icon_id) : icon_id_(icon_id) {
  g_child_pending = this;
  setWindowIcon(frame_icon(icon_id));
  setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(this, &QObject::destroyed, [this] {
    if (g_child_pending == this) g_child_pending = nullptr;
  });
  // The keys are the program's (its accelerator table): the frame's own
  // menu keeps its entries but not their keys, which some desktops' key
  // schemes give to keys the program uses (Ctrl+F4, New view).
  if (QMenu* menu = systemMenu())
    for (QAction* a : menu->actions()) a->setShortcuts({});
}

ChildFrame::~ChildFrame() {
  // Its contents go after it: what they tell the frame as they go must not
  // reach a frame that is no longer one.
  if (QWidget* contents = widget()) QObject::disconnect(contents, nullptr, this, nullptr);
}

void ChildFrame::activate_frame(int show) {
  if (show < 0) show = g_child_show_state;
  switch (show) {
    case kShowMinimized:
      showMinimized();
      break;
    case kShowMaximized:
      showMaximized();
      break;
    default:
      showNormal();
      break;
  }
  creating_ = false;
  if (g_child_pending == this) g_child_pending = nullptr;
}

void ChildFrame::changeEvent(QEvent* event) {
  const bool outermost = g_child_size_depth == 0;
  ++g_child_size_depth;
  QMdiSubWindow::changeEvent(event);
  --g_child_size_depth;
  if (event->type() != QEvent::WindowStateChange || !outermost || creating_) return;
  // Only the user's change of this frame counts: maximising one child
  // resizes the others, whose changes come inside this one.
  const Qt::WindowStates s = windowState();
  const int state = (s & Qt::WindowMinimized) ? kShowMinimized : (s & Qt::WindowMaximized) ? kShowMaximized : kShowNormal;
  if (state == g_child_show_state) return;
  g_child_show_state = state;
  profile_put_string("Windows", "showchild", kShowStateWords[state]);
}

void ChildFrame::set_window(DocumentWindow* window) {
  window_ = window;
  handle_ = window ? window->handle : 0;
}

DocumentWindow* ChildFrame::live_window() const {
  if (!window_ || handle_ == 0 || !dbwin_is_window(window_) || window_->handle != handle_) return nullptr;
  return window_;
}

void ChildFrame::moveEvent(QMoveEvent* event) {
  QMdiSubWindow::moveEvent(event);
  if (creating_ || property("qb_placing").toBool()) return;
  if (DocumentWindow* w = live_window()) window_post_open_request(w->handle);
}

void ChildFrame::resizeEvent(QResizeEvent* event) {
  QMdiSubWindow::resizeEvent(event);
  const bool program_sized = creating_ || property("qb_placing").toBool();
  // The frame lays out its contents after this: the window hears of its
  // new size once they have it.
  QTimer::singleShot(0, this, [this, program_sized] {
    // A maximised frame fills its area.  Under a window manager the area
    // can grow while the frame is being made or placed, and the frame was
    // then seen keeping its earlier size with no resize to follow: the
    // window stayed small in a corner, without its bars.  Its own resize
    // tells the window.
    QWidget* area = parentWidget();
    if (isMaximized() && area && geometry() != area->rect()) {
      setGeometry(area->rect());
      return;
    }
    if (program_sized) return;
    if (DocumentWindow* w = live_window()) window_post_open_request(w->handle);
  });
}

int child_show_state() { return g_child_show_state; }
void set_child_show_state(int state) { g_child_show_state = state; }
ChildFrame* child_frame_pending() { return g_child_pending; }

QIcon frame_icon(int id) { return QIcon(QPixmap::fromImage(frame_icon_image(id, 32))); }

}  // namespace qb::shell
