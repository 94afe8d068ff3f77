// The live date and time in layout frames.
//
// A byte 2 in a text frame shows today's date and a byte 3 the time of day
// (layouts/frames/frame_text.h draws a code as the text its table holds).  This
// service keeps those two texts current: it runs the date and time
// displays (fields/datetime_display.h) with the frames' code table as its
// client, switched on while some open window shows a frame holding a code
// and off when none does, and repaints the frames whose text changed.
// The displays are the program's: one clock for every window.
//
// Refreshing runs as an idle procedure of the desktop (timed by the
// displays' periods: the next whole second for the time, the next
// midnight for the date) and at once whenever windows open a layout.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Reads the periods ("BadDateT" / "BadTimeT" for a bad "DateT" or "TimeT")
// and installs the code table; start-up calls it once.
Err timed_fields_start();
// Switches the displays to the codes the open windows' frames hold, and
// refreshes the texts that are due (the new ones at once).
Err timed_fields_refresh();
// The request bits the open windows want: 4 for a date frame, 8 for a
// time frame.
uint32_t timed_fields_wanted();
// Removes the idle procedure and clears the texts (exit; tests).
void timed_fields_stop();

}  // namespace qb::dbwindows
