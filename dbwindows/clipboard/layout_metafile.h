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
// layout_save_metafile writes the window's page picture of the current
// record (dbwindows/clipboard/page_picture.h) to `target` as a file of type
// &FE4 in the metafile kind given (render/metafiles/emf_to_wmf.h: enhanced, Windows
// or placeable Windows), beside the target and renamed over it when whole.
// A window without a layout is "ErNoDB".
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "dbwindows/layer.h"

class DeviceContext;
namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct DocumentWindow;

Err layout_record_metafile(WindowRecord* chain, double scale, std::vector<uint8_t>* emf);
// The same redraw drawn straight onto a device, as a recording draws it but
// with the recording's box (-25000 .. 25000 OS units) starting at the
// device's (0, 0): what its metafile, moved by minus its bounds' corner
// (-12500, -12500 pixels), should play back as.
Err layout_draw_onto(WindowRecord* chain, double scale, DeviceContext* device);
Err layout_save_metafile(const char* target, DocumentWindow* window, uint32_t kind);

}  // namespace qb::dbwindows
