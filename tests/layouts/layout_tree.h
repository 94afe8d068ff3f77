// Small window trees built by hand for the tests of the object model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layouts/model/layout_object.h"

class LayoutTree {
 public:
  ~LayoutTree() {
    for (WindowRecord* r : tops_) layout_delete_chain(r, Err()).ignore();
  }
  // A chain of `sections` records; the first is kept and deleted at the end.
  WindowRecord* chain(int sections) {
    WindowRecord* head = nullptr;
    WindowRecord* tail = nullptr;
    for (int i = 0; i < sections; ++i) {
      auto* r = new WindowRecord;
      if (!head) head = r;
      else tail->next = r;
      r->head = head;
      tail = r;
    }
    tops_.push_back(head);
    return head;
  }
  // A child chain of `sections` records shown in a new portal object of
  // `record`; not owned by the tree (the portal frees it).
  WindowRecord* portal(WindowRecord* record, const std::string& name, int sections, LayoutObject** object = nullptr) {
    LayoutObject* o = add(record, name, {0, 0, 1000, 1000});
    SubView* s = nullptr;
    EXPECT_TRUE(subview_new(&s, o->frame).ok());
    o->frame->subview = s;
    WindowRecord* child = chain(sections);
    tops_.pop_back();  // the portal owns it
    child->parent = s;
    s->child = child;
    if (object) *object = o;
    return child;
  }
  // An object appended to both lists of the record.
  LayoutObject* add(WindowRecord* record, const std::string& name, std::vector<int32_t> box, uint32_t flags = 0) {
    LayoutObject* o = nullptr;
    EXPECT_TRUE(layout_object_alloc(&o, record).ok());
    EXPECT_TRUE(frame_new(&o->frame, o, nullptr, box.data(), 0xFFF, name.data(), long(name.size())).ok());
    for (int i = 0; i < 4; ++i) o->box[i] = o->extent[i] = box[i];
    o->flags = flags;
    LayoutObject** t = &record->objects;
    while (*t) t = &(*t)->next;
    *t = o;
    LayoutObject** u = &record->input_objects;
    while (*u) u = &(*u)->next_input;
    *u = o;
    return o;
  }

 private:
  std::vector<WindowRecord*> tops_;
};

inline std::string name_of(const LayoutObject* o) { return o ? o->frame->text : "0"; }
