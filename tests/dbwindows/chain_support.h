// Chains built through the window-chain operations for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"

// Owns a chain and deletes it at the end.
struct ChainHolder {
  WindowRecord* chain = nullptr;
  ChainHolder() { EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok()); }
  explicit ChainHolder(WindowRecord* c) : chain(c) {}
  ~ChainHolder() { EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok()); }
  ChainHolder(const ChainHolder&) = delete;
  ChainHolder& operator=(const ChainHolder&) = delete;
};

// A text object with the value `text` and the flags, visible, in `record`
// (in the input order too when the flags make it live).
inline LayoutObject* add_text(WindowRecord* record, const std::string& text, std::vector<int32_t> box,
                              uint32_t flags = 0) {
  LayoutObject* o = nullptr;
  EXPECT_TRUE(dbwin_add_object(record, 0, nullptr, box.data(), 0, &o, flags, kObjHidden | flags).ok());
  EXPECT_TRUE(frame_set_text(o->frame, 0xFFF, text.data(), long(text.size())).ok());
  return o;
}

inline std::vector<std::string> texts_in_drawing_order(const WindowRecord* r) {
  std::vector<std::string> out;
  for (LayoutObject* o = r->objects; o; o = o->next) out.push_back(o->frame->text);
  return out;
}

inline int count_objects(const WindowRecord* top) {
  int n = 0;
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o)) ++n;
  return n;
}

// A field list of one table with named fields of the given types.
struct FieldList {
  TableDesc* list = nullptr;
  FieldList(std::vector<std::pair<std::string, FieldType>> fields) {
    EXPECT_TRUE(fieldlist_new(&list).ok());
    uint32_t id = 0x1000100;
    for (auto& [name, type] : fields) {
      FieldDesc* f = nullptr;
      EXPECT_TRUE(fieldlist_append_new(list, &f).ok());
      EXPECT_TRUE(field_set_name(f, name.c_str()).ok());
      f->type = type;
      f->id = id++;
    }
  }
  ~FieldList() { fieldlist_free(list, Err()).ignore(); }
  FieldDesc* field(const char* name) {
    for (FieldDesc* f = list->fields; f; f = f->next)
      if (std::string(field_name(f)) == name) return f;
    return nullptr;
  }
  int count() const {
    int n = 0;
    for (FieldDesc* f = list->fields; f; f = f->next) ++n;
    return n;
  }
};
