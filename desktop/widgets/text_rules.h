// The text editing rules that need no window, shared by the field text
// editor of the record views and the script editor: the keys and the
// caret movements they ask for, the end of a selection that stays when
// Shift extends it, buffer growth, words, marker characters, URLs, the
// case swap and the triple click.
#pragma once

#include <cstdint>

// Keys (the window manager's codes).  Tab and Shift+Tab are the function
// key codes 0x18A and 0x19A; 0x300 to 0x30F the editor's own extending,
// page and text-end keys.
enum : int32_t {
  kKeyCtrlA = 1, kKeyCtrlC = 3, kKeyCtrlD = 4, kKeyBackspace = 8, kKeyCtrlK = 11, kKeyCtrlL = 12,
  kKeyReturn = 13, kKeyCtrlS = 19, kKeyCtrlU = 21, kKeyCtrlV = 22, kKeyCtrlX = 24, kKeyCtrlZ = 26,
  kKeyEscape = 27, kKeyHome = 30, kKeyDelete = 127,
  kKeyTab = 0x18A, kKeyEnd = 0x18B, kKeyLeft = 0x18C, kKeyRight = 0x18D, kKeyDown = 0x18E, kKeyUp = 0x18F,
  kKeyF8 = 0x188, kKeyF9 = 0x189, kKeyShiftTab = 0x19A, kKeyShiftEnd = 0x19B, kKeyShiftLeft = 0x19C,
  kKeyShiftRight = 0x19D, kKeyShiftDown = 0x19E, kKeyShiftUp = 0x19F, kKeyInsert = 0x1CD,
  kKeyCtrlEnd = 0x1AB, kKeyCtrlLeft = 0x1AC, kKeyCtrlRight = 0x1AD,
  kKeyCtrlShiftS = 0x213,  // the case swap where Ctrl+S is the program's Save
  kKeyShiftHome = 0x300, kKeyCtrlHome = 0x301, kKeyCtrlShiftHome = 0x302, kKeyCtrlShiftEnd = 0x305,
  kKeyPageUp = 0x306, kKeyShiftPageUp = 0x307, kKeyPageDown = 0x30A, kKeyShiftPageDown = 0x30B,
  kKeyCtrlShiftLeft = 0x30E, kKeyCtrlShiftRight = 0x30F,
};

// What a movement key asks of the caret: a character, line or page either
// way, the start or end of the caret's line or of the text, or the
// previous or next word start; with `extend` the selection follows.
enum class TextMove { kNone, kChar, kLine, kPage, kLineStart, kLineEnd, kTextStart, kTextEnd, kWord };
struct TextMotion {
  TextMove move = TextMove::kNone;
  int direction = 0;  // -1 back, +1 on (kChar, kLine, kPage, kWord)
  bool extend = false;
};
TextMotion texted_motion(int32_t key);

// The end of the selection [start, end) that stays when Shift and a
// movement key move the other: the end farther from the caret (ties keep
// the start); without a selection (start >= end) the caret itself.
int32_t texted_fixed_end(int32_t caret, int32_t start, int32_t end);

// The case of a Latin-1 letter swapped (Ctrl+S); other bytes as they are.
unsigned char texted_swapped_case(unsigned char c);

// The capacity after `inserted` bytes join `length` bytes in a buffer of
// `capacity`: unchanged while length + inserted + 1 fits; else, with
// n = capacity + inserted + 1, 16, 32 or 64 when n is at most that, else
// n + 143 with its low four bits cleared.
int32_t texted_grown_capacity(int32_t capacity, int32_t length, int32_t inserted);
// The capacity after a deletion left `length` bytes: when more than 256
// bytes would be spare, max(16, length + 80 with its low four bits
// cleared); else unchanged.
int32_t texted_shrunk_capacity(int32_t capacity, int32_t length);

// Marker characters (codes 5-9, 11, 12, 14-27): a one-character step over
// one selects it.
bool texted_is_marker(unsigned char c);

// The word around `at`: back to just after a blank or line end, forward to
// the next one, then on over the blanks and line ends that follow.
void texted_word_bounds(const char* text, int32_t length, int32_t at, int32_t* start, int32_t* end);
// Ctrl+Left / Ctrl+Right: the previous or next word start.
int32_t texted_word_left(const char* text, int32_t length, int32_t at);
int32_t texted_word_right(const char* text, int32_t length, int32_t at);

// The URL around position p of the text, if any: from just after the
// previous character up to 32, starting (any case) with "http:" (at least 6
// characters to the end), "mailto:" (8) or "ftp:" (5), ending before the
// next character up to 32 and trailing ".", ",", ";" and ":"; at least 8
// characters long, with p strictly inside.
bool texted_find_url(const char* text, int32_t length, int32_t p, int32_t* start, int32_t* end);

// The one double-click record of the editor: a Select click (1024) is a
// triple click only when the click just before was a double click (4) less
// than 5 units away on both axes and under 1000 ticks ago.
struct ClickMemory {
  int32_t x = 0, y = 0;
  int64_t time = 0;
  bool valid = false, just_set = false;
};
// Feeds one click; true when it is a triple click.
bool texted_click_is_triple(ClickMemory* memory, int32_t buttons, int32_t x, int32_t y, int64_t now);
