// The desktop's error box and question box, put into the hooks through
// which the host services show them (host/services/upcalls.h).  The boxes are the
// window system's modal message boxes; the program's turn is given up while
// one is shown, as around every host modal loop.
#pragma once

void desktop_install_boxes();
