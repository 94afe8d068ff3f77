/*
 * Lays a line edit over an icon and takes it away again. One owner pointer, together with the
 * owner's edit_icon, says where the edit is; creating sets both, placing reads them and deleting
 * clears them.
 */
#include "desktop/classes/icon_edit.h"

#include "desktop/classes/template_dialogue.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/redraw.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "host/base/bytes.h"

namespace {

TemplateDialogue* g_owner = nullptr;  // the dialogue box of the program's one in-place edit

// The icon's box in client pixels, its left edge 5 pixels in.
PixelRect edit_box(const WindowObject* o, const uint8_t* b) {
  // Two OS units make a pixel, and y is turned over. With the extent's left and top at 0 and no
  // scrolling, an icon from x 20 to 220 and y -80 to -40 gives left 15, right 110, top 20, bottom
  // 40.
  const int32_t ex0 = o->w(wimp::kExtent), ey1 = o->w(wimp::kExtent + 12);
  int32_t scrolled[2];
  window_scroll_at(o, wimp::word(b, 0), scrolled);  // none in a fixed column
  const int32_t left = (wimp::word(b, 0) - ex0) / 2 - scrolled[0] + 5;
  const int32_t top = (ey1 - wimp::word(b, 12)) / 2 - scrolled[1];
  return {left, top, (wimp::word(b, 8) - ex0) / 2 - scrolled[0], top + (wimp::word(b, 12) - wimp::word(b, 4)) / 2};
}

}  // namespace

bool icon_edit_create(TemplateDialogue* owner, int32_t icon) {
  // The former edit goes even if the new one then fails.
  icon_edit_delete();
  WindowObject* o = owner ? owner->window() : nullptr;
  const uint8_t* b = window_icon_block(o, icon);
  DialogueControls* c = owner ? owner->controls() : nullptr;
  if (!b || !c) return false;
  const uint32_t flags = wimp::uword(b, wimp::kIconFlags);
  size_t room = 0;
  const char* text = icon_text_pointer(flags, b + wimp::kIconData, &room);
  ControlShape shape;
  shape.kind = ControlKind::kLineEdit;
  shape.icon = icon;
  shape.text.assign(text ? text : "", icon_text_length(text, room));
  const uint32_t length = get_le32(b + wimp::kIconData + 8);
  // The length word includes the terminator: 12 allows 11 characters, and 0 or 1 still allows one.
  shape.max_length = (flags & wimp::kIconIndirected) ? static_cast<int32_t>(length > 1 ? length - 1 : 1) : 11;
  size_t n = 0;
  shape.password = icon_validation_command(flags, b + wimp::kIconData, 'D', &n) != nullptr;
  shape.box = edit_box(o, b);
  if (!c->add(shape)) return false;
  // Recorded only once the control exists, so a failure leaves no owner.
  owner->edit_icon = icon;
  g_owner = owner;
  return true;
}

void icon_edit_place() {
  WindowObject* o = g_owner ? g_owner->window() : nullptr;
  const uint8_t* b = window_icon_block(o, g_owner ? g_owner->edit_icon : -1);
  DialogueControls* c = g_owner ? g_owner->controls() : nullptr;
  if (b && c && c->exists(g_owner->edit_icon)) c->move(g_owner->edit_icon, edit_box(o, b));
}

void icon_edit_delete() {
  TemplateDialogue* owner = g_owner;
  if (!owner) return;
  // Cleared before the control is removed, so that a call arriving during the removal finds
  // nothing to delete.
  g_owner = nullptr;
  const int32_t icon = owner->edit_icon;
  owner->edit_icon = -1;
  if (DialogueControls* c = owner->controls()) c->remove(icon);
  // The emulation draws the icon again where the edit lay.
  if (WindowObject* o = owner->window()) templdlg_redraw_icon(o, icon, false);
}

TemplateDialogue* icon_edit_owner() { return g_owner; }
