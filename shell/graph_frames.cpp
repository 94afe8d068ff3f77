#include "shell/graph_frames.h"

#include <QMdiArea>
#include <QPointer>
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
#include "shell/child_frames.h"
#include "shell/graph_menu_driver.h"
#include "shell/graph_print.h"
#include "shell/main_frame.h"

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

int32_t area_width();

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
      if (const int32_t width = area_width(); width > 0)
        graph_set_zoom_scale(g, graph_zoom_for_screen(width, toolbox_width())).ignore();
      graph_window_reopen(g).ignore();
      // The frame takes the window's own size, within the area.
      ScreenInfo screen;
      screen_info_read(&screen, -1);
      const int shift = std::max(0, screen.x_eig);
      const QSize inner((g->placed[2] - g->placed[0]) >> shift, (g->placed[3] - g->placed[1]) >> shift);
      const QSize extra = guard->size() - guard->contentsRect().size();
      QSize size = inner + extra;
      if (QWidget* area = guard->parentWidget()) size = size.boundedTo(area->size());
      guard->resize(size);
    }
  });
  return Err();
}

// The MDI area's width in OS units (the screen's pixels are 2 units wide
// or as the screen says).
int32_t area_width() {
  MainFrame* main = main_frame();
  // Before the main window first shows its area has no size of its own.
  if (!main || !main->mdi() || !main->isVisible()) return 0;
  ScreenInfo screen;
  screen_info_read(&screen, -1);
  return main->mdi()->viewport()->width() << std::max(0, screen.x_eig);
}

}  // namespace

void shell_install_graph_frames() {
  GraphFrameCalls& c = graph_frame_calls();
  c.make_frame = make_frame;
  c.set_title = set_title;
  c.print = graph_print;
  c.open_menu = graph_menu_open;
  c.area_width = area_width;
}
