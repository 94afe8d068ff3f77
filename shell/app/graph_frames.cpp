#include "shell/app/graph_frames.h"

#include <QMdiArea>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "desktop/core/desktop_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_keys.h"
#include "graphs/graph_list.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "platform/qt/host_window_qt.h"
#include "platform/qt/latin1.h"
#include "shell/app/app_messages.h"
#include "shell/app/child_frames.h"
#include "shell/menus/command_names.h"
#include "shell/documents/graph_frame_files.h"
#include "shell/menus/graph_menu_driver.h"
#include "shell/printing/graph_print.h"
#include "shell/app/main_frame.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The frames made for graph windows; a frame goes with its window's widget.
FrameList& frames() {
  static FrameList list;
  return list;
}

ChildFrame* live(void* frame) { return frame_list_live(&frames(), frame); }

void set_title(void* f, const char* title, bool modified) {
  ChildFrame* frame = live(f);
  if (!frame) return;
  frame->setWindowTitle(qt_from_latin1(title ? title : ""));
  frame->setWindowModified(modified);
}

void area_size(int32_t* width, int32_t* height);

void show(ChildFrame* frame) {
  frame->show();
  frame->activate_frame(-1);
  if (MainFrame* main = main_frame()) main->mdi()->setActiveSubWindow(frame);
}

Err make_frame(WindowHandle window, void** out) {
  *out = nullptr;
  MainFrame* main = main_frame();
  HostWindow* host = window_host(window);
  if (!main || !host) return Err();
  QB_TRY(window_realise(window));
  QWidget* contents = qt_host_widget(host);
  if (!contents) return Err();
  auto* frame = new ChildFrame(130);
  frame->setWidget(contents);
  QObject::connect(contents, &QObject::destroyed, frame, [frame, contents] {
    if (frame->widget() && frame->widget() != contents) return;
    frame->deleteLater();
  });
  main->mdi()->addSubWindow(frame);
  frames().emplace_back(frame);
  // While the frame is the active one its graph owns the menus: the bar
  // shows the graph's menus (after the database windows' own handling of
  // the activation, which gives the menus to no window here).
  // The bar changes once the activation is over, so that what sizes
  // itself to the area meanwhile sees the area as it stands.
  QObject::connect(main->mdi(), &QMdiArea::subWindowActivated, frame, [frame, window](QMdiSubWindow* active) {
    MainFrame* m = main_frame();
    if (!m || (active ? active : m->mdi()->currentSubWindow()) != frame) return;
    QPointer<ChildFrame> guard(frame);
    QTimer::singleShot(0, frame, [guard, window] {
      MainFrame* m = main_frame();
      Graph* g = graph_of_window(window);
      if (!guard || !m || !g || m->mdi()->currentSubWindow() != guard.data()) return;
      graph_menu_update_all(*g);
      m->set_menu_owner(g, command_name_find("ViewerMenu"));
      m->update_menu_bar(1);
    });
  });
  set_title(frame, wimp_window_title_text(window), false);
  *out = frame;
  if (main->isVisible()) {
    show(frame);
    return Err();
  }
  // Before the main window first shows (a graph named on the command line)
  // its area has no size yet: the frame waits for the event loop, then its
  // window opens again in its own box.
  frame->setProperty("qb_waiting", true);
  QPointer<ChildFrame> guard(frame);
  QTimer::singleShot(0, frame, [guard, window] {
    if (!guard) return;
    guard->setProperty("qb_waiting", false);
    show(guard.data());
    if (Graph* g = graph_of_window(window)) {
      // Its zoom was made for the screen: now the area is known.
      int32_t width = 0, height = 0;
      area_size(&width, &height);
      if (width > 0) graph_set_zoom_scale(g, graph_zoom_for_area(width, height, toolbox_width())).ignore();
      // The window opens again at the chart's new size; its frame follows.
      graph_window_reopen(g).ignore();
    }
  });
  return Err();
}

// The room a window's work area has in the MDI area, in OS units (the
// screen's pixels are 2 units wide or as the screen says): the area less
// a child frame's edges and title bar.
void area_size(int32_t* width, int32_t* height) {
  *width = *height = 0;
  MainFrame* main = main_frame();
  // Before the main window first shows its area has no size of its own.
  if (!main || !main->mdi() || !main->isVisible()) return;
  ScreenInfo screen;
  screen_info_read(&screen, -1);
  QWidget* area = main->mdi()->viewport();
  const QStyle* style = area->style();
  QStyleOptionTitleBar title;
  title.initFrom(area);
  title.titleBarFlags = Qt::SubWindow;
  const int edge = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, area);
  const int bar = style->pixelMetric(QStyle::PM_TitleBarHeight, &title, area);
  *width = std::max(0, area->width() - 2 * edge) << std::max(0, screen.x_eig);
  *height = std::max(0, area->height() - 2 * edge - bar) << std::max(0, screen.y_eig);
}

}  // namespace

void shell_install_graph_frames() {
  GraphFrameCalls& c = graph_frame_calls();
  c.make_frame = make_frame;
  c.set_title = set_title;
  c.print = graph_print;
  c.open_menu = graph_menu_open;
  c.import_frame = graph_import_into_frame;
  c.export_frame = graph_export_from_frame;
  c.open_iconbar_menu = graph_iconbar_menu_open;
  c.reply_word = app_reply_word;
  c.area_size = area_size;
}

}  // namespace qb::shell
