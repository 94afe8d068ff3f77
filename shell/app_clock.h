// The program's date and time texts (slots 2 and 3 of its displays), which
// windows showing today's date or the time ask for.  Their periods come
// from the messages "DateT" and "TimeT"; a change redraws the windows.
// The tick runs as an idle procedure only while a display is enabled.
#pragma once

#include "fields/datetime_display.h"
#include "host/error.h"

// The program's displays (one for the program, made on first use).
DateTimeDisplays& app_datetime();
// The start-up step: reads the periods ("BadDateT" / "BadTimeT" for a
// message that is not "<delay>,<format>") and connects the displays to
// the idle procedures and the redraw of the windows.
Err app_datetime_start();
