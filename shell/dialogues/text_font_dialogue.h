// Text font (command 1213, and the "TextFont" entry of the style menu): the
// window system's font dialogue on the text style of the selected frames of
// the layout a window designs (with none selected, on the style new frames
// take).  The dialogue opens on the style's face (the font map's face for
// its family), weight, slant and size; on OK the face chosen goes back
// through the font map to a family with the style words of its weight and
// slant, and that font and the size are applied to the selection.
//
// The dialogue is a modal run that test scripts answer
// (platform/modal_run.h); its widget is the QFontDialog.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "platform/modal_run.h"
#include "shell/layer.h"

class QFont;
namespace qb::dbwindows { struct DocumentWindow; }
struct TextStyle;

namespace qb::shell {

// The font the dialogue opens on for a style: its family's face, weight,
// slant and size in points (sixteenths / 16; at least 1 point).
QFont text_font_of_style(const TextStyle& style);
// The dialogue's answer as a style's font name ("\FHomerton.Bold") and its
// size in sixteenths of a point (1 to 32767, from the point size rounded).
void text_font_to_style(const QFont& font, std::string* name, int32_t* sixteenths);

// Runs the dialogue on `style`: true with the font chosen when the user
// pressed OK.
bool text_font_dialogue_run(const TextStyle& style, std::string* name, int32_t* sixteenths, const ModalIdle& idle);

// The command on a window: nothing in a window that designs no layout; a
// cancelled dialogue changes nothing.
[[nodiscard]] Err design_text_font(DocumentWindow* window, const ModalIdle& idle);

}  // namespace qb::shell
