/*
 * Lets the user pick a colour in the colour dialogue and stores it in the layout a window designs.
 * Both commands start from the head record given by design_window_head, return without error when
 * there is none, and answer status 1 when no colour was chosen. The text colour goes through the
 * layout's style call, while the paper colour is written straight into the records.
 */
#include "shell/commands/colour_commands.h"

#include <algorithm>

#include "desktop/classes/colour_dialogue.h"
#include "desktop/classes/modal_idle.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "host/text/messages.h"
#include "layouts/designer/designer_style.h"
#include "layouts/model/layout_object.h"
#include "platform/common_dialogs.h"
#include "shell/commands/design_commands.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The colour dialogue on a palette word: true with *chosen set when the
// user chose one.
bool choose_colour(const char* title_token, uint32_t initial, uint32_t* chosen) {
  // The dialogue works on a local copy of the sixteen custom colours, so the picker's own table is
  // not written through this array.
  uint32_t custom[16];
  std::copy(colour_picker_custom_colours(), colour_picker_custom_colours() + 16, custom);
  uint32_t colour = 0;
  if (!colour_dialogue_run(msgs_lookup(title_token), palette_to_host_colour(initial), custom, &colour,
                           desktop_modal_idle()))
    return false;
  *chosen = host_colour_to_palette(colour);
  return true;
}

// A window without a handle has nothing to redraw; the layout keeps its new colour all the same.
Err redrawn(DocumentWindow* w) { return w->handle ? dbwin_force_redraw(w) : Err(); }

}  // namespace

Err design_choose_text_colour(DocumentWindow* w) {
  WindowRecord* head = design_window_head(w);
  if (!head) return Err();
  uint32_t colour = 0;
  if (!choose_colour("ColT", layout_selection_style_word(head), &colour)) return Err::status(1);
  QB_TRY(layout_set_text_colour(head, colour));
  return redrawn(w);
}

Err design_choose_paper_colour(DocumentWindow* w) {
  WindowRecord* head = design_window_head(w);
  if (!head) return Err();
  uint32_t colour = 0;
  if (!choose_colour("ColP", head->background, &colour)) return Err::status(1);
  // Every section of the layout shares the paper.
  for (WindowRecord* r = head; r; r = r->next) r->background = colour;
  // The loop wrote the records directly, so the change is recorded here, before the redraw.
  QB_TRY(layout_object_mark_changed(head));
  return redrawn(w);
}

}  // namespace qb::shell
