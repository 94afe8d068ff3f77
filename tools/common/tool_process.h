// The process set-up every command-line tool makes before anything else.
//
// The tools draw only into images, never onto a screen: the window
// system's offscreen platform is chosen unless the caller chose one.  The
// window system also wants a private runtime folder; without
// XDG_RUNTIME_DIR (a login over ssh, a container, CI) it makes one itself
// and says so on standard error at every call, which a tool's user did not
// ask to hear.  The tool names the same folder (TMPDIR or /tmp, then
// "runtime-" and the user's name) itself, but only when it exists or can
// be made as the window system wants it: a folder of this user's, closed
// to everyone else.  Anything else is left alone, so that a real fault is
// still reported.
//
// A tool reads the user's settings (the block caches' size, the font map)
// but writes none: what it would save is kept for its own run.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/services/profile.h"

inline void tool_prepare_process() {
  profile_keep_in_memory();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const passwd* user = getpwuid(getuid());
  folder += "/runtime-" + (user && user->pw_name ? std::string(user->pw_name) : std::to_string(getuid()));
  ::mkdir(folder.c_str(), 0700);
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0777) != 0700)
    return;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}
