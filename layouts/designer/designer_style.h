// Text styles of the designer's selection: the style the selected frames
// share (merged, what differs marked mixed), one style attribute applied
// to every selected frame with its text area kept where it was (the frame
// box grows or shrinks round it), or to the window's default style for new
// objects when nothing is selected; bold/italic toggles and the text
// colour; and the model of the picture format dialogue (offsets, placement,
// scale, aspect, fit to frame, lock aspect and which icons are shaded).
//
// Style modes are masks of classes: live-value frames are class 2, others
// class 1; mode 3 addresses every selected frame.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Attribute codes of textstyle_set_attribute used here.
enum : uint32_t {
  kAttrBold = 3,
  kAttrItalic = 4,
  kAttrSize = 6,
  kAttrAlign = 8,
  kAttrTextColour = 9,
  kAttrPaperColour = 10,
  kAttrBorderColour = 11,
  kAttrPicture = 16,     // + the picture format's changed mask
  kAttrPictureFit = 17,  // the same, the frame resized to the picture
};

// The default style slot a mode addresses when no frame takes part.
int layout_style_slot(const WindowRecord* record, uint32_t mode);
// Whether an object takes part in a mode: selected (or being edited) and
// of a class in the mode.
bool layout_object_in_mode(const LayoutObject* object, uint32_t mode);

// The style shared by the frames taking part, into `out` (a released or
// fresh style; the caller releases it); with none, the addressed default.
Err layout_get_selection_style(WindowRecord* record, uint32_t mode, TextStyle* out);
// Applies one attribute to one object's frame keeping its text area; with
// `update_default` also to the record's default style the object was made
// from (its style number, through the style look-up of layouts/model/style_lookup.h).
Err layout_apply_style_attribute(WindowRecord* record, LayoutObject* object, uint32_t code, const TextStyle* source,
                                 bool update_default);
// Applies the attribute to every frame taking part (then marks the layout
// changed), or with none to the addressed default style.
Err layout_set_selection_style(WindowRecord* record, uint32_t mode, uint32_t code, const TextStyle* source);
// Flips bold and/or italic of the shared style and applies it.
Err layout_toggle_style_flags(WindowRecord* record, bool bold, bool italic);
// The text colour of the shared style; setting it on the selection.
uint32_t layout_selection_style_word(WindowRecord* record);
Err layout_set_text_colour(WindowRecord* record, uint32_t colour);
// Lays every frame of the chain out again, stopping at the first error.
Err layout_frames_reflow(WindowRecord* chain);

// --- The picture format dialogue's model ---------------------------------------------------

// Changed bits.
enum : uint32_t {
  kPicChangedX = 0x100,
  kPicChangedY = 0x200,
  kPicChangedScale = 0x400,
  kPicChangedAspect = 0x800,
  kPicChangedFit = 0x1000,
  kPicChangedLock = 0x2000,
};
// ext_flags bits.
enum : uint32_t {
  kPicXOffset = 1, kPicLeft = 2, kPicCentre = 4, kPicRight = 8,
  kPicYOffset = 16, kPicBottom = 32, kPicMiddle = 64, kPicTop = 128,
  kPicFit = 256, kPicLockAspect = 512,
};

struct PicFormat {
  uint32_t changed = 0;
  int32_t ext_a = 0, ext_b = 0, ext_c = 100000, ext_d = 100000;
  uint32_t ext_flags = 0x344;
};
// Fills the model from the selection's shared style (mode 3); changed cleared.
Err picformat_fill(PicFormat* p, WindowRecord* record);
// Fit to frame clears the offsets and turns offset choices into left and
// bottom.
void picformat_refresh(PicFormat* p);
// A radio value (1-8 horizontal, 16-128 vertical) or a toggle (256, 512).
void picformat_choose(PicFormat* p, uint32_t bits);
// Whether an icon of the "PicFormat" window is selected or shaded now.
bool picformat_icon_selected(const PicFormat& p, int icon);
bool picformat_icon_shaded(const PicFormat& p, int icon);
// Applies the model to the selection: only the changed parts (code
// changed + 16, or + 17 to fit the frames to their pictures).
Err picformat_apply(const PicFormat& p, WindowRecord* record, bool resize_frames);

// --- Text size ---------------------------------------------------------------------------

// A typed size in points as sixteenths: empty or not a number reads as 0
// (shown as an empty icon, never applied); below 0.0625 gives 1, 1000 or more gives 16000; floor(v x 16 + 0.5).
int32_t textsize_parse(const char* text);
// Applies sizes (sixteenths of a point) to the selection (or the default
// style): nothing below 1 for x; a y below 1 takes x.
Err textsize_apply(WindowRecord* record, int32_t x_size, int32_t y_size);

}  // namespace qb::layouts
