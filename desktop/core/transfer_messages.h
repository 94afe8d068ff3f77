// Reading and building the messages of the data transfer and drag
// protocols in event blocks (inside the desktop).
//
// A message lies in an event block from word 1 (WimpEvent::data()); its
// byte offsets are the protocol's (desktop/core/transfer.h).  Messages may
// come from anywhere in the program, so every field that could lead a read
// astray is checked here before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "desktop/core/transfer.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "host/files/riscos_names.h"

namespace xfer {

inline char* bytes(WimpEvent* e) { return reinterpret_cast<char*>(e->data()); }
inline const char* bytes(const WimpEvent* e) { return reinterpret_cast<const char*>(e->data()); }
inline int32_t get(const WimpEvent* e, size_t offset) { return e->data()[offset / 4]; }
inline void set(WimpEvent* e, size_t offset, int32_t v) { e->data()[offset / 4] = v; }

inline int32_t size_of(const WimpEvent* e) { return get(e, 0); }
inline int32_t sender_of(const WimpEvent* e) { return get(e, 4); }
inline int32_t my_ref_of(const WimpEvent* e) { return get(e, 8); }
inline int32_t your_ref_of(const WimpEvent* e) { return get(e, 12); }
inline int32_t action_of(const WimpEvent* e) { return get(e, 16); }

// The size of a message that carries a name of `length` bytes.
inline int32_t size_for_name(size_t length) { return static_cast<int32_t>((kName + length + 1 + 3) & ~size_t{3}); }
// The size of the DataOpen of a file opened here and of a dropped file's DataLoad.
inline int32_t size_for_open_path(size_t length) { return static_cast<int32_t>((length + 52) & ~size_t{3}); }

// The message's size word is a whole message of at least `least` bytes.
inline Err check_size(const WimpEvent* e, int32_t least) {
  const int32_t size = size_of(e);
  if (size < least || size > kMaxMessageSize || size % 4 != 0) return err_make(1, "XferSize", size);
  return Err();
}

// The name at byte 44, which must end (with a 0) inside the message.
inline Err name_of(const WimpEvent* e, const char** name) {
  QB_TRY(check_size(e, static_cast<int32_t>(kName) + 4));
  const char* text = bytes(e) + kName;
  if (!std::memchr(text, 0, static_cast<size_t>(size_of(e)) - kName)) return err_make(1, "XferName");
  *name = text;
  return Err();
}

// Puts a name at byte 44 and sets the size; "ErBuffOv" when it does not fit.
inline Err put_name(WimpEvent* e, const char* name) {
  const size_t length = std::strlen(name);
  if (length > kMaxName) return err_make(484, "ErBuffOv:Buffer overflow");
  std::memcpy(bytes(e) + kName, name, length + 1);
  set(e, 0, size_for_name(length));
  return Err();
}

// The number of words of a -1-ended list that starts at byte `offset`,
// the -1 included; "XferTypes" when the message ends first.
inline Err list_length(const WimpEvent* e, size_t offset, size_t* words) {
  const int32_t size = size_of(e);
  for (size_t at = offset; at + 4 <= static_cast<size_t>(size); at += 4) {
    if (get(e, at) == -1) {
      *words = (at - offset) / 4 + 1;
      return Err();
    }
  }
  return err_make(1, "XferTypes");
}

// A name from a message as a host path.  A name that begins with "<" has
// its path variables expanded ("<Wimp$Scrap>"); any other is a host path
// already, which may hold "<" and ">" of its own and is taken as it is.
// "ErBuffOv" when it does not fit.
inline Err host_path_of(const char* name, char* out, size_t size) {
  if (name[0] == '<') return path_expand_variables(name, out, size);
  const size_t n = std::strlen(name);
  if (n >= size) return err_make(484, "ErBuffOv:Buffer overflow");
  std::memcpy(out, name, n + 1);
  return Err();
}

}  // namespace xfer

// Ends the transfer out and forgets it (xfer_reset).
void xfer_reset_send();
