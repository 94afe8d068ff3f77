// Fills the window system's table before main, for the tests, benchmarks
// and fuzz targets that draw: the program itself does it in its start-up.
#include "platform/qt/window_system_qt.h"

namespace {
[[maybe_unused]] const bool g_installed = (qt_window_system_install(), true);
}  // namespace
