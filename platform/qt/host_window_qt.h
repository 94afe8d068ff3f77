// The Qt side of host windows, for the rest of platform/qt.
#pragma once

class HostWindow;
class QWidget;

// The widget of a window made by qt_host_window_factory (its frame for a
// frame), or null.
QWidget* qt_host_widget(HostWindow* window);
