// The one Qt application object of the process.
//
// Everything that makes windows, paints or uses the clipboard needs it.  It
// is made on first use; under QT_QPA_PLATFORM=offscreen (tests, CI) no
// display is needed.
#pragma once

class QApplication;

// Makes the application object if there is none yet and returns it.
QApplication* qt_application();
