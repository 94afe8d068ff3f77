// The password prompts of the desktop: "password2" asks for a password at
// log-in, "password3" for a full-access password before edited passwords
// are saved.  Installed as the engine's password hook at start-up; the
// dialogue runs modally (events polled one at a time) until OK, Return,
// Cancel, Escape or its close, and every copy of the typed text is wiped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/passwd_login.h"

// 0 with the typed password in the buffer (cut to it), 1 when not
// confirmed with OK.
int dbwin_password_prompt(const PasswordBlock* block, PasswdPromptKind kind, char* buffer, size_t length);
// Makes dbwin_password_prompt the engine's password hook.
void dbwin_install_password_prompt();
// The prompt's window while it is open (0 otherwise), for scripted tests.
int32_t dbwin_password_prompt_window();
