// The password prompts of the desktop: "password2" asks for a password at
// log-in, "password3" for a full-access password before edited passwords
// are saved.  Installed as the engine's password hook at start-up; the
// dialogue runs modally (events polled one at a time) until OK, Return,
// Cancel, Escape or its close, and every copy of the typed text is wiped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/passwords/passwd_login.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// 0 with the typed password in the buffer (cut to it), 1 when not
// confirmed with OK.
int dbwin_password_prompt(const PasswordBlock* block, PasswdPromptKind kind, char* buffer, size_t length);
// Makes dbwin_password_prompt the engine's password hook.
void dbwin_install_password_prompt();
// The prompt's window while it is open (0 otherwise), for scripted tests.
int32_t dbwin_password_prompt_window();

// The database that a prompt asks about while this scope lives (the file
// being opened, or whose passwords are being saved): the leaf of its name
// (what follows the last "/" of `file`, which the scope does not copy)
// goes into the prompt's title ("PassFor"), so that a person with several
// files knows which one wants the password.  Scopes nest; the innermost
// names the file.  Without one (or with an empty name) the title is the
// template's own.
class PasswordPromptFor {
 public:
  explicit PasswordPromptFor(const char* file);
  ~PasswordPromptFor();
  PasswordPromptFor(const PasswordPromptFor&) = delete;
  PasswordPromptFor& operator=(const PasswordPromptFor&) = delete;
  // The leaf name the innermost scope gives (null outside every scope).
  static const char* innermost_leaf();

 private:
  const char* leaf_;
  PasswordPromptFor* outer_;
};

}  // namespace qb::dbwindows
