// The one Qt application object of the process.
//
// Everything that makes windows, paints or uses the clipboard needs it.  It
// is made on first use; under QT_QPA_PLATFORM=offscreen (tests, CI) no
// display is needed.  Every message it delivers on the main thread runs
// inside the delivery hooks of platform/event_pump.h, and the key states of
// platform/keyboard.h follow the input it delivers.
#pragma once

class QApplication;

// Makes the application object if there is none yet and returns it.
QApplication* qt_application();
// Whether it has been made.
bool qt_application_exists();
