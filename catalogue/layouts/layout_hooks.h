// What the catalogue asks of the layouts subsystem: a database's
// mouse-event action, which the catalogue keeps only as the handle these
// give it, and the defaults of a layout grid.  The layouts subsystem
// installs them once at start-up (layouts_install_catalogue_hooks(), by the
// program and by each test program that loads catalogues).
//
// Until they are installed a catalogue has no action: making and
// releasing one does nothing, reading one gives "", and setting a text
// fails with "NoLayouts"; a grid keeps the words it was given.
#pragma once

#include <cstdint>

#include "host/base/error.h"

namespace qb::layouts { struct MouseAction; }
using qb::layouts::MouseAction;

// The words of a layout grid in a layout's page settings.
inline constexpr int kLayoutGridWords = 10;

struct CatalogueLayoutHooks {
  // A new action with one reference and a copy of the source's text (none:
  // empty).
  Err (*action_new)(MouseAction** action_out, const MouseAction* source) = nullptr;
  // Drops one reference (at zero frees the action) and empties the
  // variable; returns the pending error.
  Err (*action_release)(MouseAction** action, Err pending) = nullptr;
  // Mode 0 replaces the text, 1 appends to it (an absent action is made;
  // an empty result frees the action), 2 and 3 get it (a pointer into the
  // action, or "").
  Err (*action_get_set)(MouseAction** action, const char** text, int mode) = nullptr;
  // Copies a stored grid record, or with none sets the defaults.
  void (*grid_defaults)(int32_t grid[kLayoutGridWords], const int32_t* stored) = nullptr;
};

void catalogue_set_layout_hooks(const CatalogueLayoutHooks& hooks);
const CatalogueLayoutHooks& catalogue_layout_hooks();

// The catalogue's calls, through the hooks.
Err cat_action_new(MouseAction** action_out, const MouseAction* source);
Err cat_action_release(MouseAction** action, Err pending);
Err cat_action_get_set(MouseAction** action, const char** text, int mode);
void cat_grid_defaults(int32_t grid[kLayoutGridWords], const int32_t* stored);
