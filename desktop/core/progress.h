// The progress display: a percentage in the main frame's status bar with the
// wait pointer while it shows.  101 (off) at first; leaving the outermost
// dispatch level turns it off.  Updates closer than 100 ms apart are only
// recorded, so that a busy loop does not spend its time drawing.
// kHourglassStopped turns it off as 101 does, with the status bar saying
// that the person stopped the work with Escape instead of "Ready": the
// window then shows what it showed before, and the line tells why.
#pragma once

inline constexpr int kHourglassStopped = 102;

void hourglass_percentage(int percentage);
inline void hourglass_percentage_full() { hourglass_percentage(100); }
inline void hourglass_percentage_off() { hourglass_percentage(101); }
int hourglass_percentage_current();
void hourglass_reset();  // tests
