// Films playing in the frames of open windows.
//
// A film (or a GIF, shown as a film) starts playing in its frame when the
// value is opened there (a double click); the frame reports the start
// through its activity hook and this service wakes: an idle procedure of
// the desktop then ticks every playing film of every open window's records
// (layouts/frames/frame_text.h frame_refresh_codes with mask bit 0), which moves
// each to its next frame when due and repaints it.  It sleeps again when
// no film plays.
#pragma once

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Starts the ticks when a film plays (the frames' activity hook, code 1).
Err film_frames_wake();
// The number of frames playing a film in the open windows.
int film_frames_playing();
// Removes the idle procedure (exit; tests).
void film_frames_stop();

}  // namespace qb::dbwindows
