// Every hook point of the program, known by name, with what its default
// does and a way to read whether the running program has filled it.
//
// A hook point is a slot that a lower layer declares and a higher layer
// fills at start-up (docs/architecture.md): a callable member of a hook struct
// ("PointerCalls.new_text_label"), or what an installer function keeps
// (named after the installer, "rpc_set_poll_hook").  The start-up test
// (tests/shell/hooks) runs the program's own start-up, reads every slot
// through this list and fails when one is left empty without a stated
// reason; it also scans the headers for hook declarations, so that a hook
// point missing from this list fails it too.
//
// Declaring a hook point: add one line to the table in hook_points.cpp
// that names, with .by("..."), the function of the program that fills it:
//   QB_HOOK(PointerCalls, pointer_calls(), new_text_label).by("record_views_install_design_editing"),
//       a struct member, filled by `.new_text_label = ...` (or `->`);
//   QB_INSTALLER(rpc_set_progress_hook).by("net_install_desktop_hooks"),
//       an installer, filled by a call `rpc_set_progress_hook(...)`;
//   QB_SLOT(escape_poll_hook).by("..."),
//       a variable, filled by `escape_poll_hook = ...`.
// The test reads the named function's body for that fill.  An installer's
// slot is read through `bool rpc_set_progress_hook_installed()`, declared
// beside the installer.  A default that is the real behaviour (a seam that
// tests may replace) is QB_REAL_HOOK / QB_REAL_INSTALLER, with no .by; one
// that the program does not install yet gets `.pending("why")` instead.
// Left empty, a hook must not do nothing in silence: its callers return
// hook_missing() (host/base/hook_missing.h).  A struct or function that only
// looks like a hook point (a table of one object's functions, a callback
// given for one call) goes into the list of look-alikes with the reason.
#pragma once

#include <span>
#include <string>
#include <vector>
#include "shell/layer.h"

namespace qb::shell {

enum class HookDefault {
  // The program's start-up installs it.  Left empty (a test of a lower
  // library, or a hook still pending), its callers report that it is
  // missing (host/base/hook_missing.h) where they can return an error.
  kInstall,
  // Its default is the real behaviour: a seam that tests may replace.
  kReal,
};

struct HookPoint {
  const char* name = nullptr;       // "Struct.member" or the installer's name
  bool (*installed)() = nullptr;    // reads the running program's slot
  HookDefault kind = HookDefault::kInstall;
  // Why the program leaves it empty for now (whose work installs it); null
  // when the program must install it.
  const char* reason = nullptr;
  // The function of the program that fills it (whose body assigns the
  // member, calls the installer or sets the variable); null for a real
  // default and for one still pending.
  const char* installer = nullptr;

  constexpr HookPoint real() const {
    HookPoint p = *this;
    p.kind = HookDefault::kReal;
    return p;
  }
  constexpr HookPoint pending(const char* why) const {
    HookPoint p = *this;
    p.reason = why;
    return p;
  }
  constexpr HookPoint by(const char* function) const {
    HookPoint p = *this;
    p.installer = function;
    return p;
  }
};

// A declaration that has the shape of a hook point but is not one: a struct
// of one object's functions, a callback for one call.  `name` is the
// struct's or the function's name.
struct HookLookAlike {
  const char* name;
  const char* why;
};

std::span<const HookPoint> hook_points();
std::span<const HookLookAlike> hook_look_alikes();

// The problems of the running program's hooks, one text each: a hook point
// that must be installed and is empty, or one installed while it still
// carries a pending reason (the reason is out of date).
std::vector<std::string> hook_points_unfilled();

}  // namespace qb::shell
