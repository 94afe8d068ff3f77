// qbtool passwords FILE: logs in to a database and prints its users,
// groups and rights, one line each:
//
//   group ID NAME rights MASK [members ID...] [hidden ID...] [read-only ID...]
//   user ID NAME rights MASK [password set]
//
// ids and masks in hexadecimal.  A file without users prints "no users".
// The password is asked for on the terminal with echo off (read from
// standard input when that is no terminal), never taken from the command
// line, and never printed: a user's line says only whether it has one.
// Printing needs a password with full access ("BadPass5" otherwise).
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "host/text/utf8.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/passwords/passwd_login.h"
#include "tools/qbtool/qbtool_text.h"

namespace {

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Reads one line without echo; the typed bytes are wiped wherever they were.
int terminal_prompt(const PasswordBlock*, PasswdPromptKind, char* buffer, size_t length) {
  std::fprintf(stderr, "Enter password: ");
  std::fflush(stderr);
  termios saved{};
  const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  char line[1024] = {};
  const bool got = std::fgets(line, sizeof line, stdin) != nullptr;
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::fprintf(stderr, "\n");
  if (!got) return 1;
  line[std::strcspn(line, "\r\n")] = '\0';
  std::string latin1;
  size_t replaced = 0;
  Err e = utf8_to_latin1(line, &latin1, &replaced);
  passwd_wipe(line, sizeof line);
  int answer = 1;
  if (e || replaced) {
    err_line(e ? std::string("qbtool: ") + error_text(e) : "qbtool: the password holds a character the database cannot store");
  } else if (latin1.size() + 1 > length) {
    err_line(std::string("qbtool: ") + msgs_lookup("PassLong"));
  } else {
    std::memcpy(buffer, latin1.data(), latin1.size());
    buffer[latin1.size()] = '\0';
    answer = 0;
  }
  passwd_wipe(latin1.data(), latin1.size());
  return answer;
}

void print_block(const PasswordBlock* b) {
  if (passwd_count(b, 2) == 0 && passwd_count(b, 1) == 0) {
    out_line("no users");
    return;
  }
  PasswdIter it;
  while (passwd_next_entry(b, &it)) {
    char name[256];
    passwd_user_name(b, nullptr, it.id, name, sizeof name);
    if (passwd_is_group(it.id)) {
      std::string line = "group " + hex(it.id) + " " + name + " rights " + hex(passwd_get_rights(b, it.id, 0, nullptr));
      std::string members, hidden, read_only;
      // The lists of the group's rights records: users are its members,
      // other ids the objects hidden from it or read-only for it.
      const auto* area = reinterpret_cast<const uint8_t*>(b->data.bytes());
      for (long at = 0; at + 8 <= static_cast<long>(b->length);) {
        const uint32_t type = get_le32(area + at), n = get_le32(area + at + 4);
        if (n < 8 || (n & 3) || n > b->length - static_cast<uint32_t>(at)) break;
        if ((type == kPwRecHidden || type == kPwRecReadOnly) && n >= 16 && get_le32(area + at + 8) == it.id)
          for (uint32_t o = 16; o + 4 <= n; o += 4) {
            const uint32_t id = get_le32(area + at + o);
            (type == kPwRecReadOnly ? read_only : passwd_is_user(id) ? members : hidden) += " " + hex(id);
          }
        at += static_cast<long>(n);
      }
      if (!members.empty()) line += " members" + members;
      if (!hidden.empty()) line += " hidden" + hidden;
      if (!read_only.empty()) line += " read-only" + read_only;
      out_line(line);
    } else if (passwd_is_user(it.id)) {
      std::string line = "user " + hex(it.id) + " " + name + " rights " + hex(passwd_get_rights(b, it.id, 0, b));
      if (const char* tab = std::strchr(it.text, '\t'); tab && tab[1]) line += " password set";
      out_line(line);
    }
  }
}

}  // namespace

void qbtool_install_password_prompt() { passwd_set_prompt_hook(terminal_prompt); }

int cmd_passwords(const char* path) {
  PasswdPromptHook old = passwd_set_prompt_hook(terminal_prompt);
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path, kKindAny, kKindDatabase, true, true);
  if (!e) e = dbfile_ensure_loaded(h, false);
  if (!e && !(cat_rights(h->catalogue) & kPwFull)) e = err_make(1, "BadPass5");
  if (!e) print_block(&h->catalogue->passwd_locks);
  if (h) e = dbfile_close(h, e);
  passwd_set_prompt_hook(std::move(old));
  if (e.is_status()) {
    err_line("qbtool: cancelled");
    return 1;
  }
  if (e) {
    err_line(std::string("qbtool: ") + error_text(e));
    return 1;
  }
  return 0;
}
