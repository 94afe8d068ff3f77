// What the paste buffer holds, for tests, and imports by a list of types.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "host/clipboard/clip_exchange.h"
#include "host/clipboard/pastebuf.h"

// The bytes the paste buffer holds.
inline std::string pastebuf_contents() {
  FlexAnchor* anchor;
  long length;
  pastebuf_get(nullptr, &anchor, &length);
  return length > 0 ? std::string(anchor->bytes(), static_cast<size_t>(length)) : std::string();
}

inline int32_t pastebuf_kind() {
  int32_t kind;
  pastebuf_get(&kind, nullptr, nullptr);
  return kind;
}

// Imports the first of `types` that the clipboard holds.
inline Err pastebuf_import_any(std::initializer_list<int32_t> types) {
  std::vector<int32_t> list(types);
  list.push_back(-1);
  return pastebuf_import(list.data());
}

// Exports a copy of `data` as `type`.
inline Err pastebuf_export_bytes(int32_t type, const std::string& data) {
  if (Err e = pastebuf_set_from(type, data.data(), static_cast<long>(data.size()))) return e;
  return pastebuf_export();
}
