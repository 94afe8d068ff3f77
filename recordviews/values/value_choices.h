// Value choices: the items of a field's value list offered for a frame,
// which of them the frame's text holds, and the text after one is chosen.
//
// A value list is a text of items separated by commas (each item used as
// it stands, spaces included).  A frame's text holds an item when the item
// is a whole element of it, the text split at CR, LF and commas (runs of
// them count as one), compared ignoring case.
//
// Choosing an item: found in the text, it is removed with one neighbouring
// separator (the one after it, else the one before).  Then, by the field's
// flags: with neither 0x800 (several values) nor 0x2000 (choosing keeps
// it), an item not found replaces the whole text and a found one is only
// removed; with 0x2000 a found item becomes the whole text; with 0x800 a
// found item stays removed; with either, an item not found is appended,
// after a "," when the text is not empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::recordviews {

inline constexpr uint32_t kFieldSeveralValues = 0x800;
inline constexpr uint32_t kFieldChoiceKeeps = 0x2000;

std::vector<std::string> value_list_items(const std::string& list);
// Where the item stands in the text as a whole element: its offset, or -1.
int32_t value_text_find(const std::string& text, const std::string& item);
// One tick per item of the list.
std::vector<bool> value_menu_ticks(const std::string& list, const std::string& text);
std::string value_choose(const std::string& text, const std::string& chosen, uint32_t field_flags);

// The frame's value list text (its field's), empty when it has none.
std::string frame_value_list(const LayoutObject* object);
// Writes a chosen item into the object's frame as typed (pending); a field
// that cannot take input beeps and nothing changes.
Err value_insert(DocumentWindow* window, LayoutObject* object, const std::string& chosen);

}  // namespace qb::recordviews
