// Who holds the caret, the selection and the clipboard.  Taking one of them
// is announced to every task with a claim message (15) carrying only the
// entities not yet claimed; a claim from another task gives them up (the
// caret and text selection of the frame under edit, the owner's selected
// objects, the paste buffer), a claim of our own changes nothing.  A data
// request (16) for a claimed selection or clipboard is answered by saving
// it to the requester.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct LayoutFrame; }
namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

enum : uint32_t { kEntityCaret = 1, kEntitySelection = 2, kEntityClipboard = 4 };
inline constexpr int32_t kMessageClaimEntity = 15, kMessageDataRequest = 16, kMessageDragging = 17;
inline constexpr int32_t kTypePathData = 0x42F86;

// What the frame editor and the designer do when the caret or selection
// moves or is lost; null means nothing to do.
struct SelectionCalls {
  void (*move_caret)(LayoutFrame* from, LayoutFrame* to) = nullptr;
  void (*clear_text_selection)(LayoutFrame* frame) = nullptr;
  void (*remove_caret)() = nullptr;
  void (*clear_selection)(WindowRecord* owner) = nullptr;
  // Sends a message to every task (null: the desktop's broadcast).
  Err (*broadcast)(int32_t* message) = nullptr;
};
SelectionCalls& selection_calls();

// Entity 1 makes the frame the frame under edit, entity 2 the window the
// selection owner with the frame selected; then the entities not yet
// claimed are announced.
Err selection_set_current(uint32_t entities, WindowRecord* owner, LayoutFrame* frame, WindowHandle handle);
// Gives up what another task's claim message names.
void selection_lose_claim(const int32_t* message, WindowHandle own_task);
// Messages 15 and 16 (and 17, passed on): *claimed when used.
Err selection_message(WimpEvent* event, WindowHandle own_task, int* claimed);
// The entities claimed now.
uint32_t selection_claimed();
// Forgets every claim and the owner (tests, and start-up).
void selection_reset();
// The leaf name data is saved under: "Selection", "Clipboard", or for path
// data the part after the last "." of the path (the whole path without).
std::string entity_leaf_name(uint32_t entities, int32_t file_type, const char* data, long length);
// Makes the paste buffer's announcements claims of the clipboard.
void selection_install();

}  // namespace qb::dbwindows
