// The window system's own dialogues: choosing a file, choosing a colour and
// typing one line of text.  Each runs modally (platform/modal_run.h: idle
// work goes on, and test scripts answer it).
//
// Texts are Latin-1, as inside the program; the dialogues convert at their
// edge.  A file name the user chooses that Latin-1 cannot hold is refused
// with the message the caller gives, and the dialogue stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/modal_run.h"

// What a file dialogue's filter change may act on.
class FileDialogueControl {
 public:
  virtual ~FileDialogueControl() = default;
  // The filter chosen, 1 the first.
  virtual int filter_index() const = 0;
  // The text of the name box, Latin-1 (characters it lacks become '?').
  virtual std::string file_name() const = 0;
  virtual void set_file_name(const std::string& latin1) = 0;
  // The extension added to a name typed without one (empty: none).
  virtual void set_default_extension(const std::string& latin1) = 0;
};

struct FileFilter {
  std::string description;  // "Comma-separated values"
  std::string pattern;      // "*.csv"; alternatives separated by ';'
};

// A place of the network that an open dialogue can show: a station that
// serves databases, one of its shares, a folder in a share, or a database.
struct NetworkPlace {
  enum Kind { kStation, kShare, kFolder, kDatabase };
  Kind kind = kStation;
  std::string name;  // as shown, Latin-1
  std::string path;  // "//host", "//host/share", "//host/share/folder/file", Latin-1
};

// What an open dialogue needs to offer the network's places beside the
// host's folders.  `list` gives the places under a path ("" the stations
// found, "//host" a station's shares, "//host/share/..." the folders and
// databases there) or an error text in `*error`; it waits on the network,
// so the dialogue runs it on a thread of its own, and it must touch no
// program data.
struct NetworkPlaces {
  std::function<std::vector<NetworkPlace>(const std::string& path, std::string* error)> list;
  // Texts, Latin-1: the dialogue's button, the browser's title, the label
  // and button for naming a station, the text while it looks, the text when
  // no station answered, and that of a folder without databases.
  std::string button, title, look_on, look, looking, none, empty;
};

struct FileDialogueRequest {
  bool save = true;
  std::string title;              // Latin-1
  std::vector<FileFilter> filters;
  int filter_index = 1;           // the filter shown first, 1 the first
  std::string file_name;          // the proposed name, Latin-1
  std::string directory;          // where it opens, Latin-1 (empty: the current folder)
  std::string default_extension;  // Latin-1
  // Shown when the chosen name holds a character Latin-1 lacks.
  std::string not_latin1_message;
  // Called when the user picks another filter.
  std::function<void(FileDialogueControl& dialogue)> on_filter_change;
  // An open dialogue offers these places when `list` is set; the
  // database chosen among them comes back as its "//host/share/..." path.
  NetworkPlaces network_places;
};

struct FileDialogueAnswer {
  bool chosen = false;
  std::string path;      // the whole path chosen, Latin-1
  int filter_index = 0;  // the filter in force at the end, 1 the first
};

FileDialogueAnswer file_dialogue_run(const FileDialogueRequest& request, const ModalIdle& idle);

// What the file dialogues' Type column says of a file: the program's own
// name for its type (Latin-1), or empty to leave the window system's
// description.  Installed by the program's start-up; without one the
// window system describes every file.
using FileTypeNamer = std::function<std::string(const std::string& path)>;
void file_dialogue_set_type_namer(FileTypeNamer namer);
bool file_dialogue_set_type_namer_installed();

// Colours are 0x00BBGGRR.  `custom` holds the 16 custom colours: shown, and
// given back as the user left them.  True with `chosen` set when the user
// chose a colour; false when the dialogue was cancelled.
bool colour_dialogue_run(const std::string& title, uint32_t initial, uint32_t custom[16], uint32_t* chosen,
                         const ModalIdle& idle);

// One line of text in an edit named "1210", at most `max_characters`
// characters, under a label saying what it asks for (`prompt`, none when
// empty); `text` gives the first text and receives the answer.  True when
// the text was accepted.
bool text_entry_dialogue_run(const std::string& title, std::string* text, size_t max_characters,
                             const ModalIdle& idle, const std::string& prompt = std::string());
