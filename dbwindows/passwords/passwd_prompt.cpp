/*
 * Asks for a password in a modal dialogue. dbwin_password_prompt makes the window, hands
 * prompt_handler a Prompt on its own stack and polls until the handler has stored an answer; only
 * then does it copy out the text, wipe the field and delete the window. PasswordPromptFor scopes
 * form a stack through g_subject, and the innermost one supplies the name in the title.
 */
#include "dbwindows/passwords/passwd_prompt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/core/handlers.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/bytes.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "host/text/messages.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kIconOk = 0, kIconCancel = 1, kIconField = 3, kIconHint = 4;

struct Prompt {
  WindowHandle window = 0;
  int answer = 0;  // 1 OK, 2 cancelled
};
Prompt* g_open = nullptr;
PasswordPromptFor* g_subject = nullptr;  // the innermost scope

Err prompt_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* p = static_cast<Prompt*>(handle);
  switch (e->word[0]) {
    case wimp::kMouseClick:
      if (e->word[4] != p->window || (e->word[5] != kIconOk && e->word[5] != kIconCancel)) return {};
      p->answer = e->word[5] == kIconOk ? 1 : 2;
      *claimed = 1;
      return {};
    case wimp::kKeyPressed:
      if (e->word[1] != p->window || (e->word[7] != 13 && e->word[7] != 27)) return {};
      p->answer = e->word[7] == 13 ? 1 : 2;
      *claimed = 1;
      return {};
    case wimp::kCloseWindow:
      if (e->word[1] != p->window) return {};
      p->answer = 2;
      *claimed = 1;
      return {};
    // Catches a window that went away without a close request; otherwise the poll loop would have
    // nothing to end it. It needs the null events that dbwin_password_prompt claims.
    case wimp::kNull: {
      WindowState s;
      if (!p->answer && (wimp_get_window_state(p->window, &s) || !(s.flags & wimp::kWindowOpen))) p->answer = 2;
      return {};
    }
    default:
      return {};
  }
}

// Wipes the field's text wherever the window keeps it, within the field's
// own buffer.
void wipe_field(WindowHandle w) {
  uint8_t block[32];
  if (wimp_get_icon_state(w, kIconField, block)) return;
  // An icon block has its flags at byte 16 and 12 bytes of data from byte 20. For indirected text
  // the word at 28 is the buffer's size, which bounds the search for the terminator.
  const uint32_t flags = get_le32(block + 16);
  if (flags & wimp::kIconDeleted) return;
  const size_t size = (flags & wimp::kIconIndirected) ? get_le32(block + 28) : 12;
  if (const char* text = wimp_get_icon_text(w, kIconField))
    passwd_wipe(const_cast<char*>(text), ::strnlen(text, size));
  window_set_icon_text(w, kIconField, "").ignore();
}

// The title names the database asked about.  The title's buffer is the
// template's own: the template's text is kept from the first prompt, for
// a prompt that names none.
void name_the_database(WindowHandle w, PasswdPromptKind kind) {
  static std::string plain[2];
  static bool kept[2] = {};
  const int which = kind == PasswdPromptKind::kConfirm ? 1 : 0;
  if (!kept[which]) {
    const char* t = wimp_window_title_text(w);
    plain[which] = t ? t : "";
    kept[which] = true;
  }
  const char* leaf = PasswordPromptFor::innermost_leaf();
  char title[160];
  // The message is a printf format and must take one string; the template's own text goes through
  // "%s", so a percent sign in it stays as it is.
  if (leaf && *leaf) std::snprintf(title, sizeof title, msgs_lookup("PassFor"), leaf);
  else std::snprintf(title, sizeof title, "%s", plain[which].c_str());
  window_set_title_text(w, title).ignore();
}

}  // namespace

// "a/b/Club" gives "Club", a name without a slash is used whole and a null one stays null. The
// leaf points into `file`, which must outlive the scope.
PasswordPromptFor::PasswordPromptFor(const char* file) : leaf_(file), outer_(g_subject) {
  if (const char* slash = file ? std::strrchr(file, '/') : nullptr) leaf_ = slash + 1;
  g_subject = this;
}
PasswordPromptFor::~PasswordPromptFor() { g_subject = outer_; }

const char* PasswordPromptFor::innermost_leaf() { return g_subject ? g_subject->leaf_ : nullptr; }

int32_t dbwin_password_prompt_window() { return g_open ? static_cast<int32_t>(g_open->window) : 0; }

int dbwin_password_prompt(const PasswordBlock* block, PasswdPromptKind kind, char* buffer, size_t length) {
  if (length) buffer[0] = '\0';
  if (g_open) return 1;  // one prompt at a time
  uint8_t* definition = template_find_block(kind == PasswdPromptKind::kConfirm ? "password3" : "password2");
  if (!definition) return 1;
  Prompt p;
  if (wimp_create_window(definition, &p.window)) return 1;
  Err e = wind_register_event_handler(p.window, nullptr, nullptr, prompt_handler, &p);
  if (!e) {
    wind_claim_null_events();
    g_open = &p;
    window_set_icon_text(p.window, kIconField, "").ignore();
    name_the_database(p.window, kind);
    // The hint only when a blank password lets somebody browse.  The icon's
    // buffer is the template's own: its text is kept from the first prompt.
    if (kind == PasswdPromptKind::kLogin) {
      // Run once, at the first log-in prompt, before the call below can blank the icon.
      static const std::string hint = [&] {
        const char* t = wimp_get_icon_text(p.window, kIconHint);
        return std::string(t ? t : "");
      }();
      const bool show = !block || passwd_find_password(block, "", kPwBrowse) != 0;
      window_set_icon_text(p.window, kIconHint, show ? hint.c_str() : "").ignore();
    }
    e = wimp_open_window_at(p.window, kPlaceScreenCentre);
    // A poll error ends the loop too, and then no answer counts.
    while (!e && !p.answer) {
      WimpEvent event;
      e = wind_poll(1, &event);
    }
    wind_release_null_events();
    g_open = nullptr;
  }
  int answer = 1;
  if (!e && p.answer == 1) {
    wimp_get_icon_text(p.window, -1);  // what was typed, into the icons
    const char* typed = wimp_get_icon_text(p.window, kIconField);
    if (typed && length) {
      // With a length of 16, twenty typed characters leave the first 15 and the terminator.
      const size_t n = std::min(std::strlen(typed), length - 1);
      std::memcpy(buffer, typed, n);
      buffer[n] = '\0';
      answer = 0;
    }
  }
  // Reached on OK, cancel and failure alike once the window exists, and before the delete, while
  // its icons can still be read.
  wipe_field(p.window);
  wind_delete_window(p.window).ignore();
  if (e) err_report(e).ignore();
  return answer;
}

void dbwin_install_password_prompt() { passwd_set_prompt_hook(dbwin_password_prompt); }

}  // namespace qb::dbwindows
