// The Draw file checker: validates a Draw file (render/drawfiles/drawfile_format.h)
// object by object before the program relies on it.
//
// Each problem has a message token, a severity and, for most, a location
// (its offset from the file's start).  A warning lets the check go on; a
// fatal problem stops it, so that no size read from a bad object is ever
// followed.  Every read is bounded by the object and the data:
//   - an object whose header or size runs past the end of the data is fatal
//     "ChkF3" at the object, and past the end of the group or tagged object
//     that holds it, fatal "ChkO4";
//   - an object below 8 bytes is fatal "ChkO1" (so a walk always moves on);
//   - a string must end inside its object, else fatal "ChkO4";
//   - a tagged object's one object must lie inside it and is checked as a
//     group's member is.
//
// Two uses:
//   - the program's own resources are checked with a message box for each
//     problem (drawcheck_file, drawcheck_block), through the host's error
//     box hook (host/services/upcalls.h);
//   - data from outside (fields, files, the clipboard, graphic libraries)
//     passes a quiet gate (drawcheck_gate): a fatal problem means the
//     picture is not drawn.  The gate also lets path tags 3, 4 and 7 pass,
//     which the format defines and every walker steps over; the checker
//     proper reports them as "ChkP2".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/base/flex.h"

enum DrawCheckSeverity : int { kDrawCheckWarning = 1, kDrawCheckFatal = 2 };

struct DrawProblem {
  const char* token;     // "ChkH1" ... "ChkS1"
  int64_t location;      // offset from the file's start, or -1 for none
  DrawCheckSeverity severity;
};

using DrawProblemSink = std::function<void(const DrawProblem&)>;

// Checks the `size` bytes at `data` as a Draw file, handing each problem to
// `report` as it is found (a null sink: none is handed).  Returns the status
// word: bit 0 a warning was found, bit 1 a fatal problem.
int drawcheck_walk(const uint8_t* data, uint32_t size, const DrawProblemSink& report, bool internal_path_tags);

// The text a problem is shown with: "<text> at location 16_<hex offset>",
// or the text alone when it has no location.
std::string drawcheck_message(const DrawProblem& problem);

// Checks the file from `start` to `end` of `*data`, showing each problem in
// a message box.  True when no problem at all was found.
bool drawcheck_file(const FlexAnchor* data, uint32_t start, uint32_t end);
// The same for `size` bytes at `data`: true when the file has a problem.
bool drawcheck_block(const uint8_t* data, uint32_t size);

// The quiet gate for Draw data from outside: true when it may be used (no
// fatal problem; warnings are not shown).
bool drawcheck_gate(const uint8_t* data, uint32_t size);
