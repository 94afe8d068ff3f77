// The Save box of the CSV and tab exports ("SaveBox2") as the program's own
// window: the name to save under (icon 1), Save (2), "Fields" (3) and
// "Headings" (4).
//
// A click with Select or Menu on Fields pops up the "Fields" menu at the
// button: the fields an export of the window's current table can write,
// each ticked while it is written.  A choice toggles its field (the
// field's not-copied flag, for this run) and the menu opens again in
// place.  A Select click on Headings toggles the names line, kept from
// one box to the next.  Save, or Return in the name, writes the file
// to a whole path the person typed there (from "/", into a folder that
// exists; not the name the box proposed), else asks the file dialogue
// for the place (the name proposed);
// a file written closes the box, a cancelled dialogue leaves it open.  Closing the box frees the
// fields menu.  One such box at a time: opening another closes it; the
// box closes with its database window.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct DynamicMenu;
struct FieldDesc;

namespace qb::shell {

using SaveBoxWriter = Err (*)(const char* name, DocumentWindow* window, int32_t existing_type);

inline constexpr int32_t kSaveBoxName = 1;
inline constexpr int32_t kSaveBoxSave = 2;
inline constexpr int32_t kSaveBoxFields = 3;
inline constexpr int32_t kSaveBoxHeadings = 4;

// Takes the box made from its template (and the block it was made from),
// opens it at the screen point and handles its events.  On failure the box
// is deleted.
Err save_box_fields_open(DocumentWindow* window, WindowHandle box, std::vector<uint8_t> block,
                         int32_t file_type, SaveBoxWriter writer, int32_t x, int32_t y);
// Closes the open box (nothing when none is open).
Err save_box_fields_close();
// The open box, or 0.
WindowHandle save_box_fields_window();
// The box's events (registered on its window while it is open).
Err save_box_fields_event(WimpEvent* event, void* handle, int* claimed);

// The fields the menu lists for the window: its current table's fields of
// the kinds an export writes, stored and not the record layer's own.
std::vector<FieldDesc*> save_box_export_fields(const DocumentWindow* window);
// Whether the field is written by an export.
bool save_box_field_exported(const FieldDesc* field);
// The Fields menu while it is open, or null; a choice from it (what its
// selection handler does).
DynamicMenu* save_box_fields_menu();
Err save_box_fields_choose(int32_t item);

}  // namespace qb::shell
