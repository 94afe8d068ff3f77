#include "dbwindows/passwords/passwd_set_dialog.h"

#include <cstring>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/bytes.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

enum : int32_t { kOk = 0, kCancel = 1, kSetAccess = 2, kOldLabel = 3, kOld = 4, kNewLabel = 5, kNew = 6, kConfirm = 8 };

struct SetDialog {
  WindowHandle window = 0;
  int answer = -1;     // 0 set, 1 cancelled, 2 set access
  bool ok_pending = false;
  bool check_old = false;
  bool access_shaded = false;
  bool access_shown = true;
};
SetDialog* g_open = nullptr;

Err set_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* d = static_cast<SetDialog*>(handle);
  switch (e->word[0]) {
    case wimp::kMouseClick:
      if (e->word[4] != d->window) return {};
      if (e->word[5] == kOk) d->ok_pending = true;
      else if (e->word[5] == kCancel) d->answer = 1;
      else if (e->word[5] == kSetAccess && d->access_shown && !d->access_shaded) d->answer = 2;
      else return {};
      *claimed = 1;
      return {};
    case wimp::kKeyPressed: {
      if (e->word[1] != d->window) return {};
      const int32_t key = e->word[7];
      if (key == 27) d->answer = 1;
      else if (e->word[2] == kOld && (key == 13 || key == 9 || (key >= 0x18C && key <= 0x18F))) d->check_old = true;
      else if (key == 13) d->ok_pending = true;
      else return {};
      *claimed = 1;
      return {};
    }
    case wimp::kCloseWindow:
      if (e->word[1] != d->window) return {};
      d->answer = 1;
      *claimed = 1;
      return {};
    case wimp::kNull: {
      WindowState s;
      if (d->answer < 0 && (wimp_get_window_state(d->window, &s) || !(s.flags & wimp::kWindowOpen))) d->answer = 1;
      return {};
    }
    default:
      return {};
  }
}

const char* field(WindowHandle w, int32_t icon) {
  const char* t = wimp_get_icon_text(w, icon);
  return t ? t : "";
}

// Wipes what the password fields hold, within each field's own buffer; a
// field deleted from the window (the old password of a user without one)
// is left alone: its buffer is no longer the window's to write.
void wipe_fields(WindowHandle w) {
  for (int32_t icon : {kOld, kNew, kConfirm}) {
    uint8_t block[32];
    if (wimp_get_icon_state(w, icon, block)) continue;
    const uint32_t flags = get_le32(block + 16);
    if (flags & wimp::kIconDeleted) continue;
    const size_t size = (flags & wimp::kIconIndirected) ? get_le32(block + 28) : 12;
    if (const char* t = wimp_get_icon_text(w, icon)) passwd_wipe(const_cast<char*>(t), ::strnlen(t, size));
    window_set_icon_text(w, icon, "").ignore();
  }
}

// Without a password to give first, the old-password row goes and the
// dialogue shrinks by its height: the rows and buttons below it move up,
// rather than leaving a blank band at the top.  Works on a copy of the
// template's definition, before the window is made from it.
void drop_old_row(uint8_t* definition) {
  const int32_t row = wimp::word(wimp::icon(definition, kOldLabel), wimp::kIconBox + 12) -
                      wimp::word(wimp::icon(definition, kNewLabel), wimp::kIconBox + 12);
  if (row <= 0) return;
  const int32_t icons = wimp::icon_count(definition);
  for (int32_t i = 0; i < icons; ++i) {
    if (i == kOldLabel || i == kOld) continue;
    uint8_t* icon = wimp::icon(definition, i);
    wimp::set_word(icon, wimp::kIconBox + 4, wimp::word(icon, wimp::kIconBox + 4) + row);
    wimp::set_word(icon, wimp::kIconBox + 12, wimp::word(icon, wimp::kIconBox + 12) + row);
  }
  wimp::set_word(definition, wimp::kExtent + 4, wimp::word(definition, wimp::kExtent + 4) + row);
  wimp::set_word(definition, wimp::kVisible + 4, wimp::word(definition, wimp::kVisible + 4) + row);
}

}  // namespace

int32_t dbwin_password_set_window() { return g_open ? static_cast<int32_t>(g_open->window) : 0; }

int dbwin_password_set_dialog(PasswordBlock* block, uint32_t user, char* entry, size_t length,
                              const PasswdCheck& check) {
  if (g_open || !entry || length == 0) return 1;
  const uint8_t* stored = template_find_block("password");
  if (!stored) return 1;
  const char* tab = std::strchr(entry, '\t');
  const bool has_password = tab && tab[1];
  std::vector<uint8_t> definition(wimp::window_size(wimp::icon_count(stored)), 0);
  if (template_copy(definition.data(), definition.size(), stored)) return 1;
  if (!has_password) drop_old_row(definition.data());
  SetDialog d;
  if (wimp_create_window(definition.data(), &d.window)) return 1;
  const uint32_t rights = passwd_get_rights(block, user, 0, block);
  Err e = wind_register_event_handler(d.window, nullptr, nullptr, set_handler, &d);
  if (!e) {
    wind_claim_null_events();
    g_open = &d;
    wipe_fields(d.window);
    if (!has_password) {
      wimp_delete_icon(d.window, kOldLabel).ignore();
      wimp_delete_icon(d.window, kOld).ignore();
    }
    d.access_shown = rights & kPwFull;
    if (!d.access_shown) wimp_delete_icon(d.window, kSetAccess).ignore();
    d.access_shaded = d.access_shown && has_password;
    if (d.access_shaded) wimp_set_icon_shaded(d.window, kSetAccess, true).ignore();
    e = wimp_open_window_at(d.window, kPlaceScreenCentre);
    // The keyboard goes to the first password to type (the box opens as
    // the active window): what was typed straight after it opened was lost.
    if (!e) e = wimp_set_caret_position(d.window, has_password ? kOld : kNew, -1, -1, -1, 0);
    while (!e && d.answer < 0) {
      WimpEvent event;
      e = wind_poll(1, &event);
      if (e || (!d.ok_pending && !d.check_old)) continue;
      wimp_get_icon_text(d.window, -1);  // what was typed, into the icons
      if (d.check_old) {
        d.check_old = false;
        if (Err wrong = passwd_check_old(user, entry, field(d.window, kOld), check)) {
          err_report(wrong).ignore();
        } else if (d.access_shaded) {
          d.access_shaded = false;
          wimp_set_icon_shaded(d.window, kSetAccess, false).ignore();
        }
        continue;
      }
      d.ok_pending = false;
      PasswdChange change;
      change.old_password = field(d.window, kOld);
      change.new_password = field(d.window, kNew);
      change.confirmation = field(d.window, kConfirm);
      change.entry = entry;
      change.size = length;
      change.user = user;
      change.check = check;
      if (Err refused = passwd_change(change)) err_report(refused).ignore();  // the dialogue stays
      else d.answer = 0;
    }
    wind_release_null_events();
    g_open = nullptr;
  }
  wipe_fields(d.window);
  wind_delete_window(d.window).ignore();
  if (e) {
    err_report(e).ignore();
    return 1;
  }
  return d.answer < 0 ? 1 : d.answer;
}

}  // namespace qb::dbwindows
