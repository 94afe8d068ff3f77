// Passwords kept on the station that serves a database.
//
// The block a client is sent holds, in place of each user's password, a
// mark: the byte 0x01 and the eight upper-case hex digits of the user whose
// password it stands for ("Ann\t\x01" "80000002").  A user without a
// password keeps its bare name, so a client still sees who has none.  The
// client cannot read a password from a mark and cannot log in with one: it
// shows the typed password to the server, which checks it against its own
// block.
//
// When a client gives an edited block back, a mark means "this user's
// password as it is stored": the server puts the stored password back in
// its place (a copied user's mark still names the user it was copied
// from).  A password the client typed afresh is taken as it is.
//
// Both directions rebuild the first names record entry by entry with zero
// padding, and leave out later names records (they never count), so that
// no byte of a stored password, nor of padding left over from one, goes
// into a block that was not meant to hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"

inline constexpr char kPwMarkByte = '\x01';
// The mark byte and eight hex digits.
inline constexpr size_t kPwMarkLength = 9;

// True when the password text begins as a mark does (well formed or not).
inline bool passwd_is_mark(const char* password) { return password && password[0] == kPwMarkByte; }

// The user a well-formed mark names; false for anything else.
bool passwd_mark_user(const char* password, uint32_t* id_out);

// True when some user's password in the block is a mark: a block a server
// sent, whose passwords only that server can check.
bool passwd_has_marks(const PasswordBlock* block);

// The block as a client is sent it: each user's password replaced by its
// mark.  Damaged bytes are "BadFile" (nothing is sent of them).
Err passwd_masked_copy(const uint8_t* data, long length, std::vector<uint8_t>* out);

// The block a client gave back with each mark replaced by the password
// `stored` holds for the user the mark names.  Nothing is put in *out when
// the bytes are not a sound block ("BadFile"), or a password begins with
// the mark byte but is not a mark of a user of `stored` that has a
// password ("SvrPwBad").
Err passwd_restore_marks(const PasswordBlock* stored, const uint8_t* edited, long length,
                         std::vector<uint8_t>* out);

// Wipes and empties a byte copy of a block.
void passwd_wipe_bytes(std::vector<uint8_t>* bytes);
