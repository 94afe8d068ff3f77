// The field text editor's rules that need no window: buffer growth, words,
// marker characters, URLs and the triple click.
#pragma once

#include <cstdint>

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
