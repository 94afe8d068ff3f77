// The edits that the password window makes to its copy of a block: the
// rules of its rights options, copying and deleting users and groups, and
// cycling an object's access.  The window itself (the desktop's) only
// calls these, so every rule can be tested without a screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"

// The rights option icons of the access face, 11 to 21, and their bits.
uint32_t passwd_option_bit(int icon);
// Toggling option `icon` of the selected rights: "Full access" on gives
// every right; "Browse" off takes every right away; any other option
// clears Full access and sets Browse.  An id of the server groupings never
// keeps "Set password".
uint32_t passwd_toggle_right(uint32_t rights, int icon, uint32_t id);
// The copy's text: the first number in the name (before any TAB) raised by
// one, or " 2" appended to the name when it holds no digit; the password
// after the TAB stays.  False when the result would not fit.
bool passwd_copy_name(const char* text, char* out, size_t size);
// Copies a user or group: a new id of the same class with the copied text;
// a group's own rights go with it, a user's memberships go with it.
Err passwd_copy_entry(PasswordBlock* block, uint32_t id, uint32_t* copy_out);
// Deletes the entry's text; *next is the entry to select then.
Err passwd_delete_entry(PasswordBlock* block, uint32_t id, uint32_t* next);
// An object's access for a subject as the lists show it: 1 default, 2
// read-only, 0 none.
int passwd_object_kind(const PasswordBlock* block, uint32_t subject, uint32_t object);
// A Select click on an object: default -> read-only -> none -> default.
Err passwd_cycle_object(PasswordBlock* block, uint32_t subject, uint32_t object);
