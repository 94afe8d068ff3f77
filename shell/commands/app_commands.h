// The application's commands: every command id of the menu bar, the tool
// bar and the accelerator table comes here.  650 to 763 post key codes to
// the input focus, 800 to 1196 run entries of the menu entry table, 7000 to
// 9999 are items of native pop-up menus; the rest are the program's own
// (About, New, Open, Exit, recent files, web pages).
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// Command ids of the class library's kind.
constexpr int32_t kIdFileNew = 0xE100, kIdFileOpen = 0xE101, kIdFileClose = 0xE102, kIdFileSave = 0xE103,
                  kIdFileSaveAs = 0xE104,
                  kIdFilePrintSetup = 0xE106, kIdFilePrint = 0xE107, kIdFilePrintPreview = 0xE109,
                  kIdFileMru1 = 0xE110, kIdEditCopy = 0xE122,
                  kIdEditCut = 0xE123, kIdEditPaste = 0xE125, kIdAppAbout = 0xE140, kIdAppExit = 0xE141,
                  kIdHelp = 0xE146, kIdViewToolbar = 0xE800, kIdViewStatusBar = 0xE801, kIdWebPage1 = 0x8022,
                  kIdWebPage2 = 0x8023;
// Text font... of the style pop-up menus (shell/dialogues/text_font_dialogue.h).
constexpr int32_t kIdTextFont = 1213;
constexpr int32_t kFirstMenuCommand = 800, kLastMenuCommand = 1196, kFirstPopupCommand = 7000,
                  kLastPopupCommand = 9999;

// Runs a command; false when no handler takes the id.
bool app_on_command(int32_t id);
// A choice of the menu bar handed to the desktop as a selection from menu
// block 0: the entries (800 to 1196) and the items of the bar's lists
// (7000 to 9999) run as when clicked (their errors are reported there);
// any other choice is not the bar's (status 1).
Err app_menubar_command_select(int32_t choice);
// The state of a command that is not an entry of the menu entry table:
// false when the id is not such a command, else *enabled says whether it
// may run now (Export and Export from frame: the database window owning
// the menus can export, shell/documents/document_export.h; Import into file: it has
// a view; Import into frame: a frame bound to a field is selected).
bool app_command_enabled(int32_t id, bool* enabled);

// Opens one document: cancels the start-up dialogue, marks a document as
// requested, makes the path full ("Could not find the file '%1'" when it
// cannot), then opens it: a graph file in a graph window, any other with
// the database template.
// False when nothing was opened.
bool app_open_document(const std::string& path);
// OpenDocumentFile: the open-as type back to -1, then app_open_document.
bool app_open_document_file(const std::string& path);
// File > Open: the file dialogue; the filter chosen sets the open-as type.
void app_on_file_open();
// File > New: the start-up dialogue with "Blank database" chosen.
void app_on_file_new();
// About: the about box.
void app_on_about();
// Exit: during an event dispatch only a beep; otherwise the main frame is
// asked to close (its close asks the questions).
void app_on_exit();
// The recent file of a slot (0 to 3); false when the slot is empty.
bool app_open_recent_file(int slot);
// The start-up dialogue's answer (choice 0 blank, 1 template, 2 open; row
// of the list for choice 2, 0 "More files...").
void app_startup_action(int choice, int row);
// A writable menu entry (or a menu whose first entry is one): the
// text-entry dialogue, titled with the menu's title, edits its text in
// place; on OK the characters its validation does not allow are removed.
// False when the entry is not writable.
bool app_edit_writable_entry(int32_t entry);
// The same, telling more: -1 not writable, 0 cancelled (or no buffer), 1
// the text accepted; the writable entry found in *writable_entry.
int app_edit_writable(int32_t entry, int32_t* writable_entry);
// The text-entry edit of a writable item's three words of data (text,
// validation, length) under the title of the menu block `block`: 1 when
// accepted, 0 when cancelled.
// `prompt` (none when null) labels the line.
int app_edit_menu_text(uint32_t block, const uint8_t* data, const char* prompt = nullptr);
// The entry of the last menu command (id - 800).
int32_t app_current_command_entry();
// Whether a document was asked for since start-up.
bool app_document_requested();

}  // namespace qb::shell
