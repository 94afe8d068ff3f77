// A strip of tabs: the window system's own control, a child of the window
// that shows an emulated window, kept over one of its icons.
//
// The window system tells of a change only after it happened; the strip
// reports it in two phases: phase 0 with the index shown until now, then
// phase 1 with the new one.  Changes made by the program (inserting or
// removing tabs) report nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/pixel_rect.h"

class HostWindow;

class HostTabStrip {
 public:
  using Changed = void (*)(void* owner, int phase, int index);
  virtual ~HostTabStrip() = default;
  // Shows the strip over client pixels of its window, behind its other children.
  virtual void place(const PixelRect& client) = 0;
  virtual void insert(int index, const std::string& latin1) = 0;
  virtual void remove(int index) = 0;
  virtual int current() const = 0;
  virtual int count() const = 0;
  // Chooses a tab as a user would (tests): reports the change.
  virtual void choose(int index) = 0;
  virtual std::string name() const = 0;
};

// A strip named `name` in the window; null when the window has no
// window-system window to hold it.
std::unique_ptr<HostTabStrip> host_tab_strip_create(HostWindow* window, const char* name, HostTabStrip::Changed changed,
                                                    void* owner);
