// The network places browser of an open dialogue: the stations that serve
// databases, their shares, folders and database files in a tree that
// fills as stations answer, and a box to name a station to look on.
#pragma once

#include <string>

#include "platform/common_dialogs.h"

class QWidget;

// Runs the browser over `parent` until a database is chosen (its
// "//host/share/..." path, Latin-1) or the browser is closed (empty).
std::string network_places_choose(QWidget* parent, const NetworkPlaces& places);
