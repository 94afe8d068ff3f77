// RISC OS file names, host paths and path variables.
//
// The program names files in two ways: host paths ("/" separators on this
// host) and RISC OS names ("." between components, "/" where a host name
// has its dot, "^" for the parent, "<Var>" for a path variable).  This
// module turns RISC OS names into host names, resolves and makes relative
// references (file references inside databases are kept relative to the
// database file), expands path variables, and supplies the small string
// operations that RISC OS conventions need.
//
// Every operation that writes a name takes the size of its output buffer
// and fails with "ErBuffOv" ("Buffer overflow") when the result (with its
// terminator) would not fit; the buffer then holds what it held before, or
// an empty text.  Names arrive from other stations, so no length is
// trusted.
//
// Character map of one RISC OS name component to the host:
//   "#" -> "?"   "/" -> "." ("%" when last in the last component)
//   "<" -> "$"   ">" -> "^"   "?" -> "#"   hard space (160) -> space
// Escapes: ";+" -> "&", ";=" -> "@", ";~" -> "%" (";~" only when the "~"
// is not the last character of the last component); ";" followed by "!"s
// and one of "+=~" is copied with one "!" fewer; any other ";" is kept.
//
// Relative references.  A reference made relative to a file is stored in
// the form every copy of the program reads: a leading "\" marks it as
// relative, "\" separates its components and "\.." goes up a level
// ("\..\pics\a.gif").  References are read with "/" and "\" both as
// separators; a leading "/" is an absolute host path here, and a drive
// ("C:") or "\\server" reference is kept as an absolute host path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/base/error.h"

// True when the host has something at `path`.
bool host_path_exists(const char* path);

// Appends the host form of the RISC OS name (`length` bytes, or up to a
// control character) to the text in `out`.  The mode is the long-name flag
// of the current network link; with no link, short-name mode.
Err riscos_to_host_name(const char* name, size_t length, char* out, size_t size);
// The same with the mode given.  Short-name mode first tries each
// component's 8.3 form and takes it when the host has that path.  The last
// component, when the host lacks it, may be a file that carries its type
// as a ",xxx" suffix; the first such file (without regard to case) gives
// the name.  A missing file gives the long form of its name.
Err riscos_name_translate(const char* name, size_t length, char* out, size_t size, bool long_names);

// Writes `target` relative to the file `base` (see above); a target with
// nothing in common with the base is written whole.
Err path_make_relative(const char* base, std::string_view target, char* out, size_t size);

// The last host separator ("/" or "\") in [start, end), or `start`.
const char* path_last_separator(const char* start, const char* end);

// Whether `c` is a host separator ("/" or "\").
bool path_is_separator(char c);

// Copies `text` with its terminator into `out`, or fails ("ErBuffOv")
// leaving `out` as it was.
Err path_put(const std::string& text, char* out, size_t size);

// Resolves a reference written in any accepted form against the file
// `base`: absolute host paths, "\" relative host references, "::" and ":"
// colon forms, absolute RISC OS names (holding ":", "<", "$", "&" or "%",
// kept unchanged), relative RISC OS names (from the base's directory, or
// from the base file itself when they begin with ".").  ".." in host forms
// and "^" in RISC OS forms go up a level.
Err path_canonicalise(const char* base, std::string_view ref, char* out, size_t size);

// Expands "<name>" by the variable's value: one set by path_variable_set,
// else the message table's text for the name (nothing when the table lacks
// it); a "<" without a ">" stays a character.
Err path_expand_variables(const char* in, char* out, size_t size);
// Gives a path variable of this process a value (program text), hiding the
// message table's text for that name; a null value removes it.  Start-up
// sets "Wimp$Scrap" to the scrap file's path.  Safe from any thread.
void path_variable_set(const char* name, const char* value);
// Expands the variables, then gives components their stored spelling: each
// component that looks like a short name ("~" in it, not first and not
// after a ".") and the last one are looked up, and a component that the
// host has under another case is replaced by the spelling it has.  The walk
// stops at the first component that is not there.  Separators become "/".
Err path_expand(const char* in, char* out, size_t size);

// The text after the last "." or ":" of a RISC OS name (the whole name
// when it has neither) / after the last "/" or "\" of a host path.
const char* riscos_leaf(const char* name);
const char* host_leaf(const char* path);

// Control-terminated strings: terminates in place at the first byte below
// 32 / gives the length up to it.
void str_term_ctrl(char* s);
size_t str_len_ctrl(const char* s);
// Copies `src` with its NUL and zero-fills up to the next multiple of 4
// bytes from `dst`; returns the position after the padding.  `dst` must
// have room.
char* str_copy_word_pad(char* dst, const char* src);

// 8-bit name hashes: rotate left by 3 within 8 bits, then exclusive-or the
// byte (lower-cased for the second form).
uint8_t name_hash8(const char* s);
uint8_t name_hash8_nocase(const char* s);

// Gives each word (run of letters and digits) of `a` the capitalisation of
// the word at the same position in `b`: its first character that of `b`'s
// first, the others that of `b`'s second (when `b`'s word has one).
// Returns true when anything changed.
bool text_match_case(char* a, size_t a_length, const char* b, size_t b_length);
// Upper case when `model` is an upper-case letter, else lower case;
// unchanged unless both are letters or digits.
int char_match_case(int c, int model);
