// The Qt side of host windows, for the rest of platform/qt.
#pragma once

class HostWindow;
class QWidget;

// The widget of a window made by qt_host_window_factory (its frame for a
// frame), or null.
QWidget* qt_host_widget(HostWindow* window);

// The property (true) of a top-level window that the window manager keeps
// like a dialogue but that is one of the program's own windows (an
// editor's frame): the program's key bindings stay on while it is active.
inline constexpr char kProgramWindowProperty[] = "qb_program_window";

// After a long piece of work: each window draws what it was asked to draw
// and takes the size it was given while busy turns held both back
// (platform/event_pump.h).
void qt_host_windows_draw_held();
// Whether an emulated window is drawing now (its paint under way).
bool qt_host_window_painting();
