// The window manager's blocks as the program passes them around: window
// definitions (as stored in Template files), icon blocks, open and state
// blocks, event blocks and user messages.
//
// Window definition block, 32-bit little-endian words:
//     0   visible area x0, y0, x1, y1 (screen OS units)
//     16  scroll x          20 scroll y         24 window to open behind (-1 top)
//     28  window flags      32 eight colour bytes (34 work-area foreground,
//                              35 work-area background)
//     40  work-area extent x0, y0, x1, y1
//     56  title-bar icon flags                  60 work-area flags
//     64  sprite area (an address word, 1 = the desktop's own sprites)
//     68  minimum width, height (16 bits each)  72 title data (12 bytes)
//     84  icon count        88 icon blocks of 32 bytes each
// Icon block: box x0, y0, x1, y1 (work-area coordinates), flags, 12 bytes of
// data: inline text (up to 12 characters), or, when indirected, the text
// buffer, the validation string (or a sprite area) and the buffer length.
// Addresses inside blocks are 32-bit address words (host/base/addr32.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/bytes.h"

using WindowHandle = int32_t;

namespace wimp {

// Window block offsets.
constexpr size_t kVisible = 0, kScrollX = 16, kScrollY = 20, kBehind = 24, kFlags = 28, kColours = 32,
                 kExtent = 40, kTitleFlags = 56, kWorkFlags = 60, kSpriteArea = 64, kMinSize = 68,
                 kTitleData = 72, kIconCount = 84, kHeaderSize = 88, kIconSize = 32;
// Icon block offsets.
constexpr size_t kIconBox = 0, kIconFlags = 16, kIconData = 20;

// Window flags.
constexpr uint32_t kWindowAutoRedraw = 1u << 4, kWindowPane = 1u << 5, kWindowScrollRepeat = 1u << 8,
                   kWindowScrollEvents = 1u << 9, kWindowOpen = 1u << 16, kWindowFullyVisible = 1u << 17,
                   kWindowHasFocus = 1u << 20, kWindowTitleBar = 1u << 26, kWindowVScroll = 1u << 28,
                   kWindowHScroll = 1u << 30;

// Icon flags.
constexpr uint32_t kIconText = 1u << 0, kIconSprite = 1u << 1, kIconBorder = 1u << 2, kIconHCentred = 1u << 3,
                   kIconVCentred = 1u << 4, kIconFilled = 1u << 5, kIconIndirected = 1u << 8,
                   kIconSelected = 1u << 21, kIconShaded = 1u << 22, kIconDeleted = 1u << 23;
constexpr int kIconBgShift = 28, kIconButtonShift = 12;

// The desktop knows one task, the program itself.
constexpr WindowHandle kTaskHandle = 1;
constexpr WindowHandle kIconBar = -2;

// Event reason codes.
enum Reason : int32_t {
  kNull = 0,
  kRedrawWindow = 1,
  kOpenWindow = 2,
  kCloseWindow = 3,
  kPointerLeaving = 4,
  kPointerEntering = 5,
  kMouseClick = 6,
  kUserDragBox = 7,
  kKeyPressed = 8,
  kMenuSelection = 9,
  kScrollRequest = 10,
  kLoseCaret = 11,
  kGainCaret = 12,
  kUserMessage = 17,
  kUserMessageRecorded = 18,
  kUserMessageAcknowledge = 19,
  kRemoved = -2,  // a handler is being deregistered
};

// User message words (from the start of the message).
constexpr int kMsgSize = 0, kMsgSender = 1, kMsgMyRef = 2, kMsgYourRef = 3, kMsgAction = 4, kMsgData = 5;
// Message actions the routing looks at.
constexpr int32_t kActionDataSave = 1, kActionDataSaveAck = 2, kActionDataLoad = 3, kActionDataLoadAck = 4,
                  kActionHelpRequest = 0x502, kActionWindowInfo = 0x400CC;

inline int32_t word(const uint8_t* block, size_t offset) { return get_le32s(block + offset); }
inline uint32_t uword(const uint8_t* block, size_t offset) { return get_le32(block + offset); }
inline void set_word(uint8_t* block, size_t offset, int32_t v) { put_le32(block + offset, static_cast<uint32_t>(v)); }

inline int32_t icon_count(const uint8_t* window) { return word(window, kIconCount); }
inline uint8_t* icon(uint8_t* window, int i) { return window + kHeaderSize + kIconSize * static_cast<size_t>(i); }
inline const uint8_t* icon(const uint8_t* window, int i) {
  return window + kHeaderSize + kIconSize * static_cast<size_t>(i);
}
// The size of a definition with `icons` icons.
inline size_t window_size(int32_t icons) { return kHeaderSize + kIconSize * static_cast<size_t>(icons); }

}  // namespace wimp

// A poll block: the reason code in word 0, the reason's data from word 1.
// User messages (reasons 17 to 19) lie at word 1 on: size, sender, my_ref,
// your_ref, action, data.  In memory only, never stored, so words are plain
// integers.
struct WimpEvent {
  int32_t word[64] = {};

  int32_t reason() const { return word[0]; }
  int32_t* data() { return word + 1; }
  const int32_t* data() const { return word + 1; }
  char* bytes() { return reinterpret_cast<char*>(word); }
  const char* bytes() const { return reinterpret_cast<const char*>(word); }
};
static_assert(sizeof(WimpEvent) == 256);
