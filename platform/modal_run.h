// Host modal runs: dialogue boxes run modally, the file, colour and
// text-entry dialogues and pop-up menus.
//
// Each run is the window system's own modal loop.  Two things happen inside
// it besides the user's input:
//   - the program's idle work goes on: a timer calls the run's idle callback
//     when it is next wanted (never a loop that does not wait);
//   - a test script, when one is set, answers instead of a person: it is
//     called once inside the loop with the run's session, acts on the
//     dialogue as a user would (or through the session's helpers) and ends
//     the run with accept or cancel.  A script that ends neither cancels.
// Scripts are the way tests answer modal runs, as message-box scripts are
// for message boxes (platform/window_system.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

enum class ModalKind { kDialogueBox, kFileDialogue, kColourDialogue, kTextEntry, kPopupMenu };

// The idle work of a modal run: idle(true) does it (one null event for the
// program), idle(false) only asks; both return the milliseconds until it is
// next wanted, or -1 for not until something happens.
using ModalIdle = std::function<int32_t(bool run)>;

class ModalSession {
 public:
  virtual ~ModalSession() = default;
  virtual ModalKind kind() const = 0;
  // The window of the run (the dialogue or the menu), for scripts that act
  // on it with the window system's own test tools.
  virtual QWidget* widget() const = 0;
  // Ends the run as the dialogue's OK (or a menu choice made) would; false
  // when the dialogue refuses and stays (a file name it cannot take).
  virtual bool accept() = 0;
  virtual void cancel() = 0;
  virtual bool ended() const = 0;
  // Handles what is waiting for the window system.
  virtual void process_events() = 0;

  // File dialogues: picks the filter as the user would (1 the first), the
  // text of the name box, and typing a new one (UTF-8).
  virtual void select_filter(int index) {}
  virtual std::string file_name() const { return {}; }
  virtual void set_file_name(const std::string& utf8) {}
  // Colour dialogues: the colour shown, 0x00BBGGRR.
  virtual void set_colour(uint32_t colour) {}
  // Text entry: types UTF-8 text at the caret, as keys would (what the field
  // refuses is refused); the field's text as UTF-8.
  virtual void type(const std::string& utf8) {}
  virtual std::string text() const { return {}; }
  // Pop-up menus: chooses the item whose choice number is `choice`; false
  // when there is none or it is shaded.
  virtual bool choose(int choice) { return false; }
};

using ModalScript = std::function<void(ModalSession& session)>;
// Returns the script it replaced; an empty one lets people answer again.
ModalScript set_modal_script(ModalScript script);
// The script in force (empty when none).
const ModalScript& modal_script();
