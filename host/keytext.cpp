/*
 * Loads a named file into a heap entry and lends out its type, anchor and length until
 * keytext_release frees them. keytext_lookup_fmt opens and releases such an entry just to learn
 * the type and length behind indirect data.
 */
#include "host/keytext.h"

#include <string>

#include "host/clip_services.h"

struct KeyText {
  int32_t type = -1;
  FlexAnchor data;
};

Err keytext_open(const char* name, int32_t* type_out, FlexAnchor** anchor_out, long* length_out,
                 KeyText** entry_out) {
  auto* entry = new KeyText;
  if (Err e = clip_services().file_load_block(name, &entry->type, &entry->data)) {
    delete entry;
    return e;
  }
  if (type_out) *type_out = entry->type;
  // Points into the entry, so it is dead once the entry is released.
  if (anchor_out) *anchor_out = &entry->data;
  if (length_out) *length_out = flex_size(&entry->data);
  *entry_out = entry;
  return Err();
}

Err keytext_release(KeyText* entry, Err error) {
  if (entry) {
    flex_free(&entry->data).ignore();
    delete entry;
  }
  return error;
}

Err keytext_lookup_fmt(int32_t type, const FlexAnchor* anchor, long offset, long* length_inout,
                       int32_t* type_out) {
  *type_out = type;
  if (type != kTypeIndirect) return Err();
  const long size = flex_size(anchor);
  // Compares with size - offset because offset + length could overflow: size 20 and offset 15
  // allow a length up to 5.
  if (offset < 0 || offset > size || *length_inout < 0 || *length_inout > size - offset)
    return err_make(1, "ErBuffOv");
  const std::string name = *length_inout > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(*length_inout))
                                             : std::string();
  KeyText* entry = nullptr;
  QB_TRY(keytext_open(name.c_str(), type_out, nullptr, length_inout, &entry));
  return keytext_release(entry, Err());
}
