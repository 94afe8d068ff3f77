#include "desktop/classes/template_dialogue.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "desktop/classes/icon_edit.h"
#include "desktop/classes/message_map.h"
#include "desktop/classes/modal_idle.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/icon_filter.h"
#include "desktop/core/menus.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "host/base/addr32.h"
#include "host/services/upcalls.h"
#include "platform/device_context.h"

namespace {

constexpr int32_t kFirstControl = 1100, kControlIcons = 100;
constexpr int32_t kIdleStringId = 57345;
constexpr int32_t kLineStep = 48;  // OS units of a scroll-bar line

// Dialogue boxes whose window went while they ran modally: kept until the
// run has returned (the loop is still on the stack).
struct Grave {
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<HostWindowReceiver> receiver;
};
std::vector<Grave> g_graves;

uint32_t icon_flags(const uint8_t* icon) { return wimp::uword(icon, wimp::kIconFlags); }
int button_type(uint32_t flags) { return static_cast<int>((flags >> wimp::kIconButtonShift) & 15); }

// Desktop colour `c` as the window system's 0x00BBGGRR.
uint32_t desktop_colour(int c) { return render().desktop_palette()[c & 15] >> 8; }

// The icon's text (up to a control character, within its buffer).
std::string icon_text_of(const uint8_t* icon) {
  size_t room = 0;
  const char* p = icon_text_pointer(icon_flags(icon), icon + wimp::kIconData, &room);
  return std::string(p ? p : "", icon_text_length(p, std::min<size_t>(room, 4096)));
}

// The writable buffer of an icon's text and its size: the indirected buffer
// (its length word, within its region) or the 12 inline bytes.
char* text_buffer(uint8_t* icon, size_t* size) {
  const uint32_t flags = icon_flags(icon);
  if (!(flags & wimp::kIconIndirected)) {
    *size = 12;
    return reinterpret_cast<char*>(icon + wimp::kIconData);
  }
  size_t room = 0;
  char* buffer = addr32_resolve(get_le32(icon + wimp::kIconData), &room);
  const uint32_t length = get_le32(icon + wimp::kIconData + 8);
  *size = buffer ? std::min<size_t>(room, length) : 0;
  return buffer;
}

void copy_text(char* buffer, size_t size, const std::string& text) {
  if (!buffer || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// CR LF and a lone CR read as LF.
std::string line_ends_as_lf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool has_validation(const uint8_t* icon, char letter) {
  size_t n = 0;
  return icon_validation_command(icon_flags(icon), icon + wimp::kIconData, letter, &n) != nullptr;
}

// The icon's box in client pixels: work-area coordinates from the extent's
// top left, less how far the window has scrolled.
PixelRect client_box(const WindowObject* o, const uint8_t* icon) {
  const int32_t ex0 = o->w(wimp::kExtent), ey1 = o->w(wimp::kExtent + 12);
  const int32_t x0 = wimp::word(icon, 0), y0 = wimp::word(icon, 4), x1 = wimp::word(icon, 8), y1 = wimp::word(icon, 12);
  int32_t scrolled[2];
  window_scroll_at(o, x0, scrolled);  // none in a fixed column
  const int32_t left = (x0 - ex0) / 2 - scrolled[0], top = (ey1 - y1) / 2 - scrolled[1];
  return {left, top, left + (x1 - x0) / 2, top + (y1 - y0) / 2};
}

// Which control, if any, stands for the icon.
bool control_shape(const TemplateDialogue* d, const WindowObject* o, int32_t i, ControlShape* shape) {
  if (i < 0 || i >= kControlIcons || i >= o->icon_count()) return false;
  const uint8_t* icon = wimp::icon(o->def(), i);
  const uint32_t flags = icon_flags(icon);
  const int type = button_type(flags);
  bool radio = false;
  if (icon_is_option(icon, &radio)) {
    shape->kind = radio ? ControlKind::kRadioButton : ControlKind::kCheckBox;
    shape->group = static_cast<int32_t>((flags >> 16) & 31);
  } else if (!(flags & wimp::kIconText) || (flags & wimp::kIconSprite)) {
    return false;
  } else if ((type == 14 || type == 15) && (flags & wimp::kIconIndirected)) {
    shape->kind = ControlKind::kLineEdit;
    size_t size = 0;
    text_buffer(const_cast<uint8_t*>(icon), &size);
    shape->max_length = size > 1 ? static_cast<int32_t>(size - 1) : 1;
    shape->password = has_validation(icon, 'D');
  } else if ((flags & wimp::kIconBorder) && type == 3) {
    shape->kind = ControlKind::kPushButton;
  } else if (type == 0 && !(flags & wimp::kIconBorder)) {
    shape->kind = ControlKind::kLabel;
    shape->wrap = has_validation(icon, 'L');
  } else {
    return false;
  }
  shape->icon = i;
  shape->box = client_box(o, icon);
  shape->text = line_ends_as_lf(icon_text_of(icon));
  shape->centred = flags & wimp::kIconHCentred;
  shape->right = flags & (1u << 9);
  shape->vcentred = flags & wimp::kIconVCentred;
  shape->foreground = desktop_colour(static_cast<int>(flags >> 24));
  // The control's background: the icon's own when it is filled, else the
  // work area's (none for "no background", or the window system's own for
  // colour 1 of a dialogue laid out in its font).
  const int work = o->def()[wimp::kColours + 3];
  if (flags & wimp::kIconFilled) {
    shape->own_background = true;
    shape->background = desktop_colour(static_cast<int>(flags >> wimp::kIconBgShift));
  } else if (shape->kind == ControlKind::kLineEdit) {
    shape->background = 0xFFFFFF;
  } else if (work != 255 && !(d->scaled && work == 1)) {
    shape->own_background = true;
    shape->background = desktop_colour(work);
  }
  return true;
}

void free_graves() {
  for (Grave& g : g_graves)
    if (g.host) g.host->set_receiver(nullptr);
  g_graves.clear();
}

// A window that goes while its dialogue box runs modally: the run is ended
// and the dialogue box kept until it has returned.
void on_window_delete(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  TemplateDialogue* d = template_dialogue(o);
  if (!d) return;
  if (icon_edit_owner() == d) icon_edit_delete();
  d->initialised = false;
  if (!d->modal) return;
  d->close_requested = true;
  if (d->controls()) d->controls()->end_modal(2);
  if (o->dialogue) o->dialogue->hide();
  d->forget_window();
  g_graves.push_back({std::move(o->dialogue), std::move(o->dialogue_receiver)});
}

void register_delete_hook() {
  static const bool registered = (window_on_delete(on_window_delete), true);
  (void)registered;
}

// An Open_Window_Request for a new scroll y, as editor windows send.
void open_request_scroll(WindowObject* o, bool absolute, int32_t value, bool across = false) {
  WindowState s;
  if (wimp_get_window_state(o->handle, &s)) return;
  WimpEvent e;
  e.word[0] = wimp::kOpenWindow;
  WindowOpen open{s.handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
  if (across)
    open.scroll_x = absolute ? value : s.scroll_x + value;
  else
    open.scroll_y = absolute ? value : s.scroll_y + value;
  std::memcpy(e.data(), &open, sizeof open);
  wimp_dispatch_event(&e);
}

void show_status(int32_t id) {
  std::string text;
  if (shell_services().string_resource(id, &text)) shell().statusbar_set_text(text.c_str());
}

}  // namespace

// --- the dialogue box -------------------------------------------------------

TemplateDialogue::TemplateDialogue(WindowObject* o, bool scaled) : scaled(scaled), o_(o) { register_delete_hook(); }

TemplateDialogue::~TemplateDialogue() {
  if (icon_edit_owner() == this) icon_edit_delete();
  if (controls_) controls_->set_events(nullptr);
}

void TemplateDialogue::set_controls(DialogueControls* c) {
  controls_ = c;
  if (c) c->set_events(this);
}

void TemplateDialogue::forget_window() {
  o_ = nullptr;
  initialised = false;
}

void TemplateDialogue::host_mouse(Mouse m, uint32_t keys, int32_t x, int32_t y) {
  if (o_) message_mouse(o_, m, keys, x, y);
}

bool TemplateDialogue::host_character(int32_t code) { return o_ && message_character(o_, code); }
bool TemplateDialogue::host_refused_character(uint32_t code) { return message_refused_character(o_, code); }

void TemplateDialogue::host_focus(bool gained) {
  if (o_) message_focus(o_, gained);
}

bool TemplateDialogue::host_erase(DeviceContext* dc) {
  if (dc->is_printer()) return false;
  if (o_) window_erase_beyond_work_area(o_, dc);
  return true;
}

void TemplateDialogue::host_paint(DeviceContext* dc) {
  if (o_) window_paint(o_, dc);
}

void TemplateDialogue::host_size() {
  if (!o_) return;
  templdlg_update_vbar(o_);
  if (!initialised || (o_->flags() & wimp::kWindowPane) || !o_->dialogue) return;
  // The user sized the window (the emulation's own placing already gave it
  // the size of its visible area).
  const PixelRect r = o_->dialogue->client_rect();
  const int32_t width = (o_->w(wimp::kVisible + 8) - o_->w(wimp::kVisible)) / 2;
  const int32_t height = (o_->w(wimp::kVisible + 12) - o_->w(wimp::kVisible + 4)) / 2;
  if (r.right - r.left != width || r.bottom - r.top != height) window_post_open_request(o_->handle);
}

void TemplateDialogue::host_scroll(int bar, int code, int32_t position) {
  if (!o_) return;
  if (bar == 0) {
    // Across: the work area's x grows to the right, as the bar's does.
    const int32_t visible = o_->w(wimp::kVisible + 8) - o_->w(wimp::kVisible);
    const int32_t ex0 = o_->w(wimp::kExtent), ex1 = o_->w(wimp::kExtent + 8);
    switch (code) {
      case kLineUp: open_request_scroll(o_, false, -kLineStep, true); break;
      case kLineDown: open_request_scroll(o_, false, kLineStep, true); break;
      case kPageUp: open_request_scroll(o_, false, -visible, true); break;
      case kPageDown: open_request_scroll(o_, false, visible, true); break;
      case kThumbPosition:
      case kThumbTrack: open_request_scroll(o_, true, ex0 + position, true); break;
      case kTop: open_request_scroll(o_, true, ex0, true); break;
      case kBottom: open_request_scroll(o_, true, ex1 - visible, true); break;
      default: break;
    }
    return;
  }
  if (bar != 1) return;
  const int32_t visible = o_->w(wimp::kVisible + 12) - o_->w(wimp::kVisible + 4);
  const int32_t ey0 = o_->w(wimp::kExtent + 4), ey1 = o_->w(wimp::kExtent + 12);
  switch (code) {
    case kLineUp: open_request_scroll(o_, false, kLineStep); break;
    case kLineDown: open_request_scroll(o_, false, -kLineStep); break;
    case kPageUp: open_request_scroll(o_, false, visible); break;
    case kPageDown: open_request_scroll(o_, false, -visible); break;
    case kThumbPosition:
    case kThumbTrack: open_request_scroll(o_, true, ey1 - position); break;
    case kTop: open_request_scroll(o_, true, ey1); break;
    case kBottom: open_request_scroll(o_, true, ey0 + visible); break;
    default: break;
  }
}

void TemplateDialogue::host_close() {
  if (!o_) return;
  // As a dialogue box's close turns into its Cancel, then the window hears.
  const WindowHandle h = o_->handle;
  close_menu();
  if (WindowObject* o = window_lookup(h)) message_close(o);
}

void TemplateDialogue::host_drop(const HostDrop& drop) { message_drop(o_, drop); }

void TemplateDialogue::control_clicked(int32_t icon) {
  if (o_) window_mouse_event(o_, icon, 1024, 1, nullptr);
}

void TemplateDialogue::control_focused(int32_t icon) {
  // A "_" command asks for a click when the icon's field gets the focus.
  if (!o_ || icon < 0 || icon >= o_->icon_count()) return;
  if (has_validation(wimp::icon(o_->def(), icon), '_')) window_mouse_event(o_, icon, 1024, 1, nullptr);
}

void TemplateDialogue::control_changed(int32_t icon) {
  if (o_) templdlg_edit_changed(o_, kFirstControl + icon);
}

void TemplateDialogue::box_key(int32_t code) {
  // The key pressed in the box is the box's, wherever the caret was left.
  int32_t caret[6] = {-1, -1, 0, 0, -1, -1};
  if (!wimp_get_caret_position(caret) && caret[0] == o_->handle) {
    wimp_post_key(code);
    return;
  }
  WimpEvent e;
  e.word[0] = wimp::kKeyPressed;
  int32_t* d = e.data();
  d[0] = o_->handle;
  d[1] = -1;
  d[2] = d[3] = 0;
  d[4] = static_cast<int32_t>(kCaretInvisible);
  d[5] = -1;
  d[6] = code;
  wimp_dispatch_event(&e);
}

void TemplateDialogue::dialogue_return() {
  if (o_) box_key(13);
}

void TemplateDialogue::dialogue_escape() {
  // Escape closes an open menu; with none it is the box's key, as Return
  // is, so that a box whose caret holds the keys hears it (a box that
  // takes Escape as its Cancel closes).  Dropped, it left a box open that
  // kept the keys the person meant for the window behind.
  if (wimp_current_menu() != 0 || !o_) {
    close_menu();
    return;
  }
  box_key(27);
}

void TemplateDialogue::close_menu() {
  Err e = shell_services().app_close_menu();
  if (e.is_error()) report_error_box(e).ignore();
}

bool TemplateDialogue::tool_tip(int32_t x, int32_t y, std::string* latin1, PixelRect* box) {
  WindowState s;
  if (o_ && tooltips && !wimp_get_window_state(o_->handle, &s)) {
    for (const uint8_t* t = tooltips; *t != 0xFF;) {
      const int32_t icon = t[0] & 0x7F;
      const int32_t command = t[1] | (t[2] << 8);
      t += (t[0] & 0x80) ? 5 : 3;
      if (icon >= o_->icon_count()) continue;
      const uint8_t* b = wimp::icon(o_->def(), icon);
      const PixelRect r{(wimp::word(b, 0) - s.scroll_x) >> 1, (s.scroll_y - wimp::word(b, 12)) >> 1,
                        (wimp::word(b, 8) - s.scroll_x) >> 1, (s.scroll_y - wimp::word(b, 4)) >> 1};
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
      std::string text;
      if (!shell_services().string_resource(command + 800, &text)) continue;
      const size_t newline = text.find('\n');
      const std::string tip = newline == std::string::npos ? text : text.substr(newline + 1);
      const std::string prompt = newline == std::string::npos ? text : text.substr(0, newline);
      if (tip.empty()) continue;
      *latin1 = tip;
      *box = r;
      shell().statusbar_set_text(prompt.c_str());
      return true;
    }
  }
  show_status(kIdleStringId);
  return false;
}

// --- operations ---------------------------------------------------------------

TemplateDialogue* template_dialogue(WindowObject* o) {
  return o && o->dialogue ? static_cast<TemplateDialogue*>(o->dialogue_receiver.get()) : nullptr;
}

void window_attach_dialogue(WindowObject* o, bool scaled) {
  if (!o->dialogue) return;
  if (!o->dialogue_receiver) o->dialogue_receiver = std::make_unique<TemplateDialogue>(o, scaled);
  o->dialogue->set_receiver(o->dialogue_receiver.get());
}

uint8_t* window_icon_block(WindowObject* o, int32_t icon) {
  if (!o || icon < 0 || icon >= o->icon_count()) return nullptr;
  return wimp::icon(o->def(), icon);
}

namespace {

// The window's frame from its flags: title bar, size icon, and the scroll
// bars its flags give it (the horizontal one only when `wide`, the
// vertical one only when `tall`).
void set_frame_decorations(WindowObject* o, bool wide, bool tall) {
  const uint32_t flags = o->flags();
  uint32_t decorations = 0;
  if ((flags & wimp::kWindowVScroll) && tall) decorations |= HostWindow::kVScroll;
  if ((flags & wimp::kWindowHScroll) && wide) decorations |= HostWindow::kHScroll;
  // A window with a title bar is framed by the window manager; one without
  // is not framed at all.
  if (flags & wimp::kWindowTitleBar) decorations |= HostWindow::kCaption;
  // A dialogue box keeps the size its template gives unless the template
  // has a size icon; none is maximised.
  if (flags & (1u << 29)) decorations |= HostWindow::kResizable;
  o->dialogue->set_decorations(decorations);
}

}  // namespace

void templdlg_init(WindowObject* o) {
  TemplateDialogue* d = template_dialogue(o);
  if (!d || d->initialised) return;
  d->set_controls(o->dialogue->controls());
  d->initialised = true;
  const uint32_t flags = o->flags();
  set_frame_decorations(o, true, true);
  for (int32_t i = 0; i < o->icon_count(); ++i) templdlg_place_control(o, i);
  window_set_title(o);
  // A tool box without a title bar is not activated by a click.
  if (d->controls()) d->controls()->set_activate_on_click((flags & wimp::kWindowTitleBar) != 0);
  templdlg_update_vbar(o);
  if (DialogueControls* c = d->controls()) {
    for (int32_t i = 0; i < o->icon_count(); ++i) {
      if (button_type(icon_flags(wimp::icon(o->def(), i))) == 15 && c->exists(i)) {
        c->focus(i, false);
        break;
      }
    }
  }
}

bool templdlg_is_box(const WindowObject* o) {
  if (!o || !o->dialogue) return false;
  const uint32_t flags = o->flags();
  // The host also shows document windows (held in the main window's
  // frames, their page zoomed and scrolled under a tool column) and panes:
  // those keep every bar their flags give them.
  if (!(flags & wimp::kWindowTitleBar) || (flags & (1u << 29)) || (flags & wimp::kWindowPane)) return false;
  if (o->pane_parent != 0 || window_fixed_column_pixels(o) > 0) return false;
  return o->dialogue->stands_alone();
}

void templdlg_fit_decorations(WindowObject* o) {
  if (!templdlg_is_box(o)) return;
  // A dialogue box of fixed size shows the bars its flags give it only
  // while its work area is larger than what it shows: one opened at the
  // size of its contents has nothing to scroll, and a bar would only take
  // room beside them.
  const int32_t* m = o->margins;
  const int32_t shown_w = o->w(wimp::kVisible + 8) - o->w(wimp::kVisible) - m[0] - m[2];
  const int32_t shown_h = o->w(wimp::kVisible + 12) - o->w(wimp::kVisible + 4) - m[1] - m[3];
  const bool wider = o->w(wimp::kExtent + 8) - o->w(wimp::kExtent) > shown_w;
  const bool taller = o->w(wimp::kExtent + 12) - o->w(wimp::kExtent + 4) > shown_h;
  set_frame_decorations(o, wider, taller);
}

void templdlg_place_control(WindowObject* o, int32_t icon) {
  TemplateDialogue* d = template_dialogue(o);
  DialogueControls* c = d ? d->controls() : nullptr;
  if (!c) return;
  ControlShape shape;
  if (icon != d->edit_icon && control_shape(d, o, icon, &shape)) {
    if (c->exists(icon))
      c->move(icon, shape.box);
    else
      c->add(shape);
  }
  templdlg_refresh_icon(o, icon);
}

void templdlg_place_controls(WindowObject* o) {
  TemplateDialogue* d = template_dialogue(o);
  if (!d || !d->initialised || !d->controls()) return;
  for (int32_t i = 0; i < o->icon_count(); ++i) templdlg_place_control(o, i);
  if (icon_edit_owner() == d) icon_edit_place();
}

void templdlg_refresh_icon(WindowObject* o, int32_t icon) {
  TemplateDialogue* d = template_dialogue(o);
  if (!d || !d->initialised || icon < 0) return;
  DialogueControls* c = d->controls();
  const uint8_t* b = window_icon_block(o, icon);
  const uint32_t flags = b ? icon_flags(b) : wimp::kIconDeleted;
  const bool control = c && c->exists(icon);
  if (flags & wimp::kIconDeleted) {
    if (icon == d->edit_icon)
      icon_edit_delete();
    else if (control)
      c->set_shown(icon, false);
    return;
  }
  // An icon made again in a slot whose control no longer stands for it (a
  // list's writable cell replaced by a plain one) loses that control, or
  // the old text box would show over it.
  if (control && icon != d->edit_icon) {
    ControlShape shape;
    if (!control_shape(d, o, icon, &shape)) {
      c->remove(icon);
      templdlg_redraw_icon(o, icon, true);
      return;
    }
  }
  if (!control) {
    // An icon that has become one that a control stands for gets one.
    ControlShape shape;
    if (c && control_shape(d, o, icon, &shape) && c->add(shape)) {
      templdlg_refresh_icon(o, icon);
      return;
    }
    templdlg_redraw_icon(o, icon, true);
    return;
  }
  if (flags & wimp::kIconText) {
    char current[257];
    templdlg_get_control_text(o, icon, current, sizeof current);
    const std::string text = line_ends_as_lf(icon_text_of(b));
    if (text != current) c->set_text(icon, text);
    const bool selected = flags & wimp::kIconSelected;
    if ((flags & wimp::kIconSprite) && icon_is_option(b)) {
      if (c->checked(icon) != selected) c->set_checked(icon, selected);
    } else if (!c->is_edit(icon)) {
      // An action button shows whether it is selected: lit in a tool band
      // for the view the window is showing.
      c->set_checked(icon, selected);
    }
  }
  c->set_enabled(icon, !(flags & wimp::kIconShaded));
  c->set_shown(icon, true);
}

void templdlg_redraw_icon(WindowObject* o, int32_t icon, bool immediate) {
  TemplateDialogue* d = template_dialogue(o);
  const uint8_t* b = window_icon_block(o, icon);
  if (!d || !d->initialised || !b || !(o->flags() & wimp::kWindowOpen)) return;
  // Drawn by the next paint, which the window system brings at once when the
  // window shows; the control of an icon that has one draws itself.
  (void)immediate;
  const int32_t box[4] = {wimp::word(b, 0), wimp::word(b, 4), wimp::word(b, 8), wimp::word(b, 12)};
  wimp_force_redraw(o->handle, box).ignore();
}

void templdlg_read_option(WindowObject* o, int32_t icon) {
  TemplateDialogue* d = template_dialogue(o);
  uint8_t* b = window_icon_block(o, icon);
  if (!d || !d->initialised || !b || !icon_is_option(b) || !d->controls() || !d->controls()->exists(icon)) return;
  const uint32_t flags = icon_flags(b);
  const uint32_t selected = d->controls()->checked(icon) ? wimp::kIconSelected : 0;
  put_le32(b + wimp::kIconFlags, (flags & ~wimp::kIconSelected) | selected);
}

void templdlg_read_texts(WindowObject* o, int32_t icon) {
  TemplateDialogue* d = template_dialogue(o);
  if (!d || !d->initialised) return;
  auto one = [&](int32_t i) {
    uint8_t* b = window_icon_block(o, i);
    if (!b || !(icon_flags(b) & wimp::kIconIndirected)) return;
    if (d->controls() && d->controls()->exists(i)) {
      size_t size = 0;
      char* buffer = text_buffer(b, &size);
      if (buffer && size > 0) templdlg_get_control_text(o, i, buffer, size);
    }
    icon_filter_text(b);
  };
  if (icon >= 0) {
    one(icon);
    return;
  }
  constexpr uint32_t kMask = wimp::kIconText | wimp::kIconSprite | wimp::kIconIndirected;
  for (int32_t i = 0; i < o->icon_count(); ++i)
    if ((icon_flags(wimp::icon(o->def(), i)) & kMask) == (wimp::kIconText | wimp::kIconIndirected)) one(i);
}

size_t templdlg_get_control_text(WindowObject* o, int32_t icon, char* buffer, size_t size) {
  if (size == 0) return 0;
  TemplateDialogue* d = template_dialogue(o);
  std::string text;
  if (d && d->controls() && d->controls()->exists(icon)) text = line_ends_as_lf(d->controls()->text(icon));
  copy_text(buffer, size, text);
  return std::min(text.size(), size - 1);
}

void templdlg_set_control_text(WindowObject* o, int32_t icon, const char* text) {
  TemplateDialogue* d = template_dialogue(o);
  if (d && d->controls()) d->controls()->set_text(icon, line_ends_as_lf(text ? text : ""));
}

void templdlg_start_edit(const int32_t caret[6]) {
  WindowObject* o = window_lookup(caret[0]);
  TemplateDialogue* d = template_dialogue(o);
  const int32_t icon = caret[1];
  if (!d || !d->initialised || !d->controls() || !window_icon_block(o, icon)) return;
  if (!d->controls()->exists(icon) && !icon_edit_create(d, icon)) return;
  d->controls()->focus(icon, true);
}

void templdlg_set_tooltips(WindowHandle window, const uint8_t* table) {
  if (TemplateDialogue* d = template_dialogue(window_lookup(window))) d->tooltips = table;
}

void templdlg_update_vbar(WindowObject* o) {
  TemplateDialogue* d = template_dialogue(o);
  if (!d || !d->initialised) return;
  if (o->flags() & wimp::kWindowVScroll) {
    const int32_t ey0 = o->w(wimp::kExtent + 4), ey1 = o->w(wimp::kExtent + 12);
    const int32_t page = o->w(wimp::kVisible + 12) - o->w(wimp::kVisible + 4);
    o->dialogue->set_scroll_bar(1, 0, ey1 - ey0, page, ey1 - o->w(wimp::kScrollY));
  }
  if (o->flags() & wimp::kWindowHScroll) {
    const int32_t ex0 = o->w(wimp::kExtent), ex1 = o->w(wimp::kExtent + 8);
    const int32_t page = o->w(wimp::kVisible + 8) - o->w(wimp::kVisible);
    o->dialogue->set_scroll_bar(0, 0, ex1 - ex0, page, o->w(wimp::kScrollX) - ex0);
  }
}

void templdlg_edit_changed(WindowObject* o, int32_t control_id) {
  const int32_t icon = control_id - kFirstControl;
  TemplateDialogue* d = template_dialogue(o);
  uint8_t* b = window_icon_block(o, icon);
  if (!d || !b || icon >= kControlIcons || !d->controls() || !d->controls()->exists(icon)) return;
  const uint32_t flags = icon_flags(b);
  if (!(flags & wimp::kIconText) || (flags & wimp::kIconSprite)) return;
  size_t size = 0;
  char* buffer = text_buffer(b, &size);
  if (buffer && size > 0) templdlg_get_control_text(o, icon, buffer, size);
}

int templdlg_run_modal(WindowHandle window) {
  WindowObject* o = window_lookup(window);
  TemplateDialogue* d = template_dialogue(o);
  if (!d) return -1;
  if (!(o->flags() & wimp::kWindowOpen)) {
    WindowOpen open{window, {o->w(0), o->w(4), o->w(8), o->w(12)}, o->w(wimp::kScrollX), o->w(wimp::kScrollY), -1};
    if (wimp_open_window(&open)) return -1;
  }
  DialogueControls* c = d->controls();
  if (!c) return -1;
  d->modal = true;
  d->close_requested = false;
  hourglass_on();
  const int result = c->run_modal(desktop_modal_idle());
  hourglass_off();
  if (window_lookup(window) != o || template_dialogue(o) != d) {
    free_graves();  // the window went during the run
    return result;
  }
  d->modal = false;
  // A close asked for during the run (a menu that closed): the box goes now.
  if (d->close_requested) wimp_close_window(window).ignore();
  return result;
}

void templdlg_end_modal(WindowObject* o) {
  TemplateDialogue* d = template_dialogue(o);
  if (!d || !d->modal || d->close_requested) return;
  d->close_requested = true;
  if (d->controls()) d->controls()->end_modal(2);
}
