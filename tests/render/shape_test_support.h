// Reading back the paths that the shape and chart builders write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "draw_test_files.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/drawfiles/drawfile_walk.h"

// One path element: its tag and its points' coordinates.
struct Element {
  uint32_t tag;
  std::vector<int32_t> xy;
  friend bool operator==(const Element&, const Element&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Element& e) {
    os << "{" << e.tag;
    for (int32_t v : e.xy) os << ", " << v;
    return os << "}";
  }
};
inline Element move_to(int32_t x, int32_t y) { return {draw::kTagMove, {x, y}}; }
inline Element line_to(int32_t x, int32_t y) { return {draw::kTagLine, {x, y}}; }
inline const Element kClose{draw::kTagCloseLine, {}};
inline const Element kEnd{draw::kTagEnd, {}};

// A path object read back: its header words and elements.
struct Path {
  uint32_t fill = 0, outline = 0, style = 0;
  int32_t width = -1;
  std::vector<Element> elements;
};

inline Path path_at(const uint8_t* data, const DrawObject& o) {
  Path p;
  const uint8_t* object = data + o.offset;
  p.fill = get_le32(object + draw::kPathFill);
  p.outline = get_le32(object + draw::kPathOutline);
  p.width = get_le32s(object + draw::kPathWidth);
  p.style = get_le32(object + draw::kPathStyle);
  DrawPathElement e;
  for (uint32_t at = drawpath_first_element(object, o.size); at && drawpath_element_at(object, o.size, at, &e);
       at += e.length) {
    Element element{e.tag, {}};
    for (int i = 0; i < 2 * e.points; ++i) element.xy.push_back(get_le32s(object + e.offset + 4 + 4 * i));
    p.elements.push_back(element);
    if (e.tag == draw::kTagEnd) break;
  }
  return p;
}

// The paths of a file in order, groups entered (each group's members follow
// one another in the list).
inline void collect_paths(const uint8_t* data, uint32_t start, uint32_t end, std::vector<Path>* out,
                          int* groups = nullptr) {
  DrawObject o;
  for (uint32_t at = start; at < end && drawfile_object_at(data, at, end, &o); at = o.end()) {
    if (o.type == draw::kPath) out->push_back(path_at(data, o));
    if (o.type == draw::kGroup) {
      if (groups) ++*groups;
      collect_paths(data, o.offset + draw::kGroupMembers, o.end(), out, groups);
    }
  }
}
inline std::vector<Path> paths_of(const TestBuffer& b, uint32_t start = 40) {
  std::vector<Path> paths;
  collect_paths(b.data(), start, b->used, &paths);
  return paths;
}

// The tags of a path's elements.
inline std::vector<uint32_t> tags_of(const Path& p) {
  std::vector<uint32_t> tags;
  for (const Element& e : p.elements) tags.push_back(e.tag);
  return tags;
}

// Leaves exactly `free` bytes between the end of the buffer's data and the
// end of its block, so that a failure armed next strikes when a write
// reaches it.  The bytes before `used` are zeros: compare from there.
inline void leave_room(DrawBuffer* b, uint32_t free) {
  const uint32_t n = free > 216 ? free : 216;
  ASSERT_FALSE(drawfile_reserve(b, n));
  ASSERT_EQ(b->size, 40 + n + 256);
  std::memset(reinterpret_cast<uint8_t*>(b->data.bytes()) + 40, 0, b->size - 40);
  b->used = b->size - free;
}

// The bytes of the buffer from `from`.
inline std::vector<uint8_t> bytes_from(const TestBuffer& b, uint32_t from) {
  return {b.data() + from, b.data() + b->used};
}

// Runs `draw` into buffers with every amount of room up to what it needs,
// the next growth failing: each failure must be "flex2" and leave the buffer
// as it was; each success must write what `draw` writes with room to spare.
// Answers the number of failures.
inline int fail_at_every_growth(const std::function<Err(DrawBuffer*)>& draw, const std::string& what) {
  TestBuffer whole;
  EXPECT_FALSE(draw(whole)) << what;
  const std::vector<uint8_t> want = bytes_from(whole, 40);
  int failures = 0;
  for (uint32_t free = 0; free <= want.size() + 4; free += 4) {
    TestBuffer b;
    leave_room(b, free);
    const uint32_t used = b->used;
    Err e;
    {
      FlexFailNext fail(1);
      e = draw(b);
    }
    if (e) {
      ++failures;
      EXPECT_STREQ(e.token(), "flex2") << what;
      EXPECT_EQ(b->used, used) << what << " room " << free;
    } else {
      EXPECT_EQ(bytes_from(b, used), want) << what << " room " << free;
    }
  }
  return failures;
}

// True when the file, once its boxes are worked out, passes the checker
// without a single message.
inline bool passes_checker_silently(TestBuffer& b) {
  ScriptedBoxes boxes;
  DrawBox box;
  if (!draw_prepare_picture(b.data(), b->used, &box)) return false;
  const bool clean = drawcheck_file(&b->data, 0, b->used);
  EXPECT_EQ(boxes.shown, std::vector<std::string>{});
  return clean && boxes.shown.empty();
}
