// A layout window's picture as a metafile.
//
// layout_record_metafile redraws the window's layout chain in output mode
// (no guides) into a new enhanced metafile at the window's scale (the
// layout's own scale when the window has none) over a redraw block from
// -25000 to 25000 OS units both ways with no scroll; the output state is put
// back afterwards, whatever the outcome.  A redraw error is returned and no
// bytes are given.  One recording at a time: a second one under way is
// "ErMfEmpty".
//
// layout_save_metafile writes that picture to `target` as a file of type
// &FE4 in the metafile kind given (render/emf_to_wmf.h: enhanced, Windows
// or placeable Windows), beside the target and renamed over it when whole.
// A window without a layout is "ErNoDB".
#pragma once

#include <cstdint>
#include <vector>

#include "host/error.h"

struct DocumentWindow;
struct WindowRecord;

Err layout_record_metafile(WindowRecord* chain, double scale, std::vector<uint8_t>* emf);
Err layout_save_metafile(const char* target, DocumentWindow* window, uint32_t kind);
