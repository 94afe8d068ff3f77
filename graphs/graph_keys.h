// The graph window's keys: the zoom keys and the grid key.  A key this
// does not know is left for the desktop (`handled` stays false); keys that
// open dialogues wait for those dialogues.
//
//   18         the page's frames snap to each other's edges (0x800)
//   459        the zoom box (graphs/graph_dialogues.h)
//   474        zoom 100
//   475        zoom halved, at least 1
//   507        zoom doubled, at most 999
//   401 - 409  zoom 10 % to 90 % ((code x 5 - 2000) x 2)
//   384, 416   print (416 without the print dialogue)
//   387        save (graphs/graph_save.h)
//   417        file information (graphs/graph_dialogues.h)
//   458        grid on or off, kept in the defaults for new graphs; the
//              graph is marked modified but not drawn again
//   517, 531   the text colour and other text size boxes of the page's
//              selected texts (graphs/graph_effects.h)
//   529        the picture format box of the page's selected frames
//   524        the line spacing menu
#pragma once

#include <cstdint>

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

Err graph_key(Graph* graph, int32_t code, bool* handled);

// Sets the zoom (held to 1..1000): the window's extent follows, the page's
// texts are laid out again at the new scale, the whole work area is drawn
// again and the title shows the new zoom.
Err graph_set_zoom_scale(Graph* graph, int32_t zoom);

}  // namespace qb::graphs
