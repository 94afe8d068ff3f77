// The window-information request (message 0x400CC): whatever shows windows
// in small (an iconised window) asks a window for a picture and a short
// title to stand for it, naming the window in data word 0.  The window
// answers with a reply (your_ref = the request's my_ref) to the sender:
//
//   byte 20  the window          byte 24  0 (reserved)
//   byte 28  the sprite name, at most 11 characters, 0-terminated
//   byte 40  the title, at most 20 characters, 0-terminated
//
// 64 bytes in all.  Longer names and titles are cut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

constexpr size_t kWindowInfoWindow = 20, kWindowInfoSprite = 28, kWindowInfoTitle = 40, kWindowInfoSize = 64;
constexpr size_t kWindowInfoSpriteChars = 11, kWindowInfoTitleChars = 20;

// Whether the event is a window-information request for `window`.
bool window_info_asked(const WimpEvent* event, WindowHandle window);
// Sends the answer to the request.
Err window_info_answer(const WimpEvent* request, const char* sprite, const char* title);
