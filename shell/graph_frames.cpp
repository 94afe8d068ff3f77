#include "shell/graph_frames.h"

#include <QMdiArea>
#include <QPointer>

#include <algorithm>
#include <vector>

#include "desktop/core/desktop_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "graphs/graph_frames.h"
#include "platform/qt/host_window_qt.h"
#include "platform/qt/latin1.h"
#include "shell/graph_menu_driver.h"
#include "shell/graph_print.h"
#include "shell/main_frame.h"

namespace {

// The frames made for graph windows; a frame goes with its window's widget.
std::vector<QPointer<ChildFrame>>& frames() {
  static std::vector<QPointer<ChildFrame>> list;
  return list;
}

ChildFrame* live(void* frame) {
  auto& list = frames();
  list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<ChildFrame>& f) { return f.isNull(); }),
             list.end());
  for (const auto& f : list)
    if (f.data() == frame) return f.data();
  return nullptr;
}

void set_title(void* f, const char* title, bool modified) {
  ChildFrame* frame = live(f);
  if (!frame) return;
  frame->setWindowTitle(qt_from_latin1(title ? title : ""));
  frame->setWindowModified(modified);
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
  frame->show();
  frame->activate_frame(-1);
  main->mdi()->setActiveSubWindow(frame);
  *out = frame;
  return Err();
}

// The MDI area's width in OS units (the screen's pixels are 2 units wide
// or as the screen says).
int32_t area_width() {
  MainFrame* main = main_frame();
  if (!main || !main->mdi()) return 0;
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
