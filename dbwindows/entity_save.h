// Stand-in for the database windows' saving of dragged data until the database windows exist.
//
// The window a drag starts from names its data here (a text, as the
// selection of a field would be); at the drop the text is offered to the
// drop target through the data transfer protocol, as the file type the
// drag chose, and each call is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/core/wimp_blocks.h"
#include "host/error.h"

// The data of the drag that `source` starts.
void entity_set_dragged_text(WindowHandle source, const std::string& text);
// Saves the dragged data to the window, icon and point through xfer_send,
// answering the claimant's reference.
Err entity_savetext(uint32_t drag_flags, int32_t data_type, int32_t unused, WindowHandle window, int32_t icon,
                    int32_t x, int32_t y, int32_t claimant_ref);

struct EntitySaveCall {
  uint32_t flags;
  int32_t type;
  WindowHandle window;
  int32_t icon, x, y, claimant_ref;
};
std::vector<EntitySaveCall>& entity_save_calls();
