// The menu bar of a record view with 500 layouts and 500 queries: setting
// the bar up (expanding both lists) and showing the layout list, against
// Qt building and showing the same items (and as many others as the rest
// of the bar holds) by itself.  Offscreen.  Each
// set-up includes letting go of the bar before (ours deletes its old menus
// once the event loop comes round; that is done within the set-up's time).
// Each side first runs untimed rounds of the same set-up and showing: the
// first rounds of a process page in the toolkit's code and fill its font and
// style caches, which only the side timed first would otherwise pay (ours'
// first two rounds took ten times the later ones, in about as many
// instructions).
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/core/boxes.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "host/services/profile.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/application.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"

using namespace qb::shell;

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

DynamicMenu* list_of(const char* stem, int n) {
  DynamicMenu* m = nullptr;
  if (menu_new(&m)) std::exit(1);
  for (int build = 0; build < 2; ++build) {
    menu_begin(m, stem, build).ignore();
    for (int i = 0; i < n; ++i) menu_add_item(m, (std::string(stem) + std::to_string(i)).c_str(), 0, 0, build).ignore();
  }
  return m;
}

// The entries of a menu and its submenus (separators and submenus' own
// entries left out).
int entries_of(const QList<QAction*>& actions) {
  int n = 0;
  for (QAction* a : actions) {
    if (a->menu())
      n += entries_of(a->menu()->actions());
    else if (!a->isSeparator())
      ++n;
  }
  return n;
}

void show_and_hide(QMenu* menu) {
  menu->popup(QPoint(10, 10));
  QApplication::processEvents();
  menu->hide();
  QApplication::processEvents();
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qt_application();
  render_install_desktop_services();
  desktop_install_boxes();
  app_install_shell_hooks();
  profile_set_path("/tmp/menu_bench_profile.ini");
  if (menus_load("Menus", command_names)) return 1;
  DynamicMenu* layouts = list_of("Layout ", 500);
  DynamicMenu* queries = list_of("Query ", 500);
  menu_set_kind3(command_name_find("View2"), menu_block_word(layouts));
  menu_set_kind3(command_name_find("QueryList"), menu_block_word(queries));
  auto* frame = new MainFrame();
  if (!frame->create()) return 1;
  int owner = 0;
  frame->set_menu_owner(&owner, command_name_find("DataMenu"));
  constexpr int kRounds = 20;
  constexpr int kWarmRounds = 3;  // untimed, on each side
  double setup = 0, show = 0;
  for (int r = -kWarmRounds; r < kRounds; ++r) {
    if (r == 0) setup = show = 0;
    menu_changed();
    auto t = std::chrono::steady_clock::now();
    frame->update_menu_bar(1);
    // The old bar's menus go once the event loop comes round: their
    // deletion belongs to the set-up, not to the showing timed next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setup += ms_since(t);
    QMenu* view = frame->menuBar()->actions()[2]->menu();
    QMenu* list = view->actions()[0]->menu();
    t = std::chrono::steady_clock::now();
    show_and_hide(list);
    show += ms_since(t);
  }
  // Qt alone: the same 1000 items made and the 500 shown, and as many
  // more as the rest of our bar has, in a menu of their own.
  const int others = entries_of(frame->menuBar()->actions()) - 1000;
  double qt_setup = 0, qt_show = 0;
  QMenuBar* bar = nullptr;
  for (int r = -kWarmRounds; r < kRounds; ++r) {
    if (r == 0) qt_setup = qt_show = 0;
    // As ours, the bar of the round before goes first.
    auto t = std::chrono::steady_clock::now();
    delete bar;
    bar = new QMenuBar();
    QMenu* a = bar->addMenu("View")->addMenu("Layouts");
    QMenu* b = bar->addMenu("Query")->addMenu("Queries");
    for (int i = 0; i < 500; ++i) a->addAction(QString("Layout %1").arg(i))->setData(7000 + i);
    for (int i = 0; i < 500; ++i) b->addAction(QString("Query %1").arg(i))->setData(7500 + i);
    QMenu* c = bar->addMenu("Other");
    for (int i = 0; i < others; ++i) c->addAction(QString("Entry %1").arg(i))->setData(100 + i);
    qt_setup += ms_since(t);
    t = std::chrono::steady_clock::now();
    show_and_hide(a);
    qt_show += ms_since(t);
  }
  delete bar;
  std::printf("bar set-up with 500 layouts + 500 queries and %d more entries: %.2f ms (Qt alone %.2f ms, ratio %.2f)\n",
              others, setup / kRounds, qt_setup / kRounds, setup / qt_setup);
  std::printf("showing the 500 layouts: %.2f ms (Qt alone %.2f ms, ratio %.2f)\n", show / kRounds, qt_show / kRounds,
              show / qt_show);
  delete frame;
  menu_delete(layouts, Err()).ignore();
  menu_delete(queries, Err()).ignore();
  return 0;
}
