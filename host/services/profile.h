// The application profile: the user's settings, kept between runs.
//
// The profile is an INI file: "[Section]" lines, then "key=value" lines.
// Sections and keys are matched without regard to case; lines that are
// neither (comments, blank lines, anything unrecognised) are kept as they
// are when the file is rewritten.  The file lives in the XDG config folder:
// $XDG_CONFIG_HOME/Quillbase/Quillbase.ini, or ~/.config/... without it.
//
// The file is read once, on first use, and every write rewrites it whole
// through a temporary file and a rename, so that a crash never leaves half a
// profile.  Sections used: "Choices", "Windows", "Font Map" and the
// recent-file list.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Copies the value (or `default_value` when the key is absent) into
// `buffer`, cut to `size` - 1 bytes and always terminated.
void profile_read_string(const char* section, const char* key, char* buffer, size_t size,
                         const char* default_value);
std::string profile_read_string(const char* section, const char* key, const char* default_value);

// True when the profile has a section of that name (even an empty one).
bool profile_has_section(const char* section);
// Every key and value of a section, in file order.
std::vector<std::pair<std::string, std::string>> profile_section_entries(const char* section);

// Reads the value and gives the index of the first word of the
// null-terminated list that equals it without regard to case; an absent,
// empty or unlisted value gives `default_index`.
int profile_read_choice(const char* section, const char* key, const char* const* words, int default_index);
inline int profile_get_choice(const char* section, const char* key, const char* const* words,
                              int default_index) {
  return profile_read_choice(section, key, words, default_index);
}

// Sets the key's value and rewrites the file.  Line breaks in the value
// become spaces (a value is one line).  False when the file could not be
// written; the value is kept in memory for this run either way.
bool profile_write_string(const char* section, const char* key, const char* value);
inline bool profile_put_string(const char* section, const char* key, const char* value) {
  return profile_write_string(section, key, value);
}

// The file in use.
std::string profile_path();
// Uses another file from now on (tests point the profile at a folder of
// their own); an empty path goes back to the XDG location.  The next read
// loads the file afresh.
void profile_set_path(const std::string& path);
// From now on writes change this run's settings only and never the file: a
// command-line tool reads the user's settings but does not rewrite them
// (a defaults section it fills in, say) behind the user's back.
void profile_keep_in_memory();
// Forgets what was read, as a restart of the program would.
void profile_reload();
