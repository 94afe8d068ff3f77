// The program's idle work while a host modal loop runs (a dialogue box run
// modally, the file, colour and text-entry dialogues, a pop-up menu): the
// turn is taken back for one null event at a time, and the next one is due
// in 10 ms while null events are claimed, else when the earliest idle
// procedure is due.
#pragma once

#include "platform/modal_run.h"

ModalIdle desktop_modal_idle();
