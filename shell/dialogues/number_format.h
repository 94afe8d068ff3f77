// The number-format window's state: how a numeric field of the layout being
// designed shows its values (fixed decimal places, thousands separator,
// negative display, text before and after the number), and which of the
// window's icons are selected or shaded for it.
//
// Icons of the window ("NumFormat"): 1 option "Decimal places:", 3 the
// places (a number 0 to 99, arrows 2 down and 4 up), 6 text before, 8 text
// after, 9 option "Thousands separator:", 11 to 14 the negative display
// ("-99", "(99)", and the same two in red), 15 Cancel, 16 OK.
//
// The state is made from the selected field's format when the window opens
// and written back to the selected fields only by OK or Return; Cancel and
// closing leave the fields as they were.
#pragma once

#include <cstdint>

#include "fields/display_format.h"
#include "fields/field_edit.h"
#include "fields/field_type.h"
#include "host/base/error.h"
#include "shell/layer.h"

struct FieldDesc;
namespace qb::layouts { struct WindowRecord; }

namespace qb::shell {

// Apply modes: the format only, or the format and the field type.
constexpr uint32_t kNumFmtFormatOnly = kEditFormat;              // 0x40
constexpr uint32_t kNumFmtFormatAndType = kEditFormat | kEditType;  // 0x42

enum NumFmtIcon : int {
  kNumFmtPlacesOption = 1,
  kNumFmtPlacesDown = 2,
  kNumFmtPlaces = 3,
  kNumFmtPlacesUp = 4,
  kNumFmtBefore = 6,
  kNumFmtAfter = 8,
  kNumFmtThousands = 9,
  kNumFmtMinus = 11,
  kNumFmtBrackets = 12,
  kNumFmtRedMinus = 13,
  kNumFmtRedBrackets = 14,
  kNumFmtCancel = 15,
  kNumFmtOk = 16,
};

constexpr int32_t kNumFmtMaxPlaces = 99;

struct NumFmtState {
  FieldType type = kTypeText;  // the type to set (Integer or Real), or none (text)
  bool has_type = false;
  uint32_t apply_mode = kNumFmtFormatOnly;
  DisplayFormat format;
  bool places_option_shaded = false;  // icon 1: an Integer has no places
};

// What a click or key asks of the window.
enum class NumFmtAction { kNone, kClose, kApplyAndClose };

// The state for the menu entry chosen ("FTint": Integer, "FTreal": Real,
// anything else: no type, the format only) and the field's format.  An
// Integer has no fixed places (and icon 1 is shaded); otherwise a format
// without fixed places and with 0 places proposes 2.
NumFmtState numfmt_begin(const char* entry_name, const DisplayFormat& current);

bool numfmt_icon_selected(const NumFmtState& s, int icon);
bool numfmt_icon_shaded(const NumFmtState& s, int icon);

// A select or adjust click on an icon: the options toggle, the radio icons
// choose the negative display; Cancel closes, OK applies and closes.
NumFmtAction numfmt_click(NumFmtState* s, int icon);
// A key: Return applies and closes; other keys belong to the writable icons.
NumFmtAction numfmt_key(NumFmtState* s, int32_t key);

// The places from the number icon's text: 0 to 99 (out of range saturates;
// text that is no number leaves the places as they were).
void numfmt_set_places_text(NumFmtState* s, const char* text);
// The texts before and after the number, cut to 3 characters.
void numfmt_set_affixes(NumFmtState* s, const char* before, const char* after);

// The format to store: places 0 when fixed places are off.
DisplayFormat numfmt_result(const NumFmtState& s);

// Writes the format (and, in mode 0x42, the type) into one field.
Err numfmt_apply_field(const NumFmtState& s, FieldDesc* field);
// Writes it into the field of every selected bound object of the layout
// chain (each field once); the first error is returned, the walk goes on.
Err numfmt_apply_selection(const NumFmtState& s, WindowRecord* chain);
// The format of the first selected bound object's field, or all zero.
DisplayFormat numfmt_selection_format(WindowRecord* chain);

}  // namespace qb::shell
