#include "render/drawfiles/drawcheck.h"

#include <algorithm>
#include <vector>

#include "host/base/error.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "render/drawfiles/drawfile_format.h"

namespace {

// What each type of object must be.
struct Rule {
  uint32_t type;
  uint32_t min_size;
  uint32_t max_size;
  bool box;
};
constexpr uint32_t kAnySize = 2147483647;
constexpr uint32_t kLeastObject = 8;  // type and size: below this no walk can move on
constexpr Rule kRules[] = {
    {draw::kFontTable, 8, kAnySize, false},
    {draw::kText, 52, kAnySize, true},
    {draw::kPath, 40, kAnySize, true},
    {draw::kSprite, 24, kAnySize, true},
    {draw::kGroup, 36, kAnySize, true},
    {draw::kTagged, 36, kAnySize, false},  // header, tag word and at least an object header
    {draw::kTextArea, 48, kAnySize, true},
    {draw::kTextColumn, 0, 0, false},      // only ever inside a text area
    {draw::kOptions, 88, 88, false},
    {draw::kTransformedText, 80, kAnySize, true},
    {draw::kTransformedSprite, 48, kAnySize, true},
};
constexpr Rule kUnknownType{0, 4, kAnySize, false};

const Rule& rule_of(uint32_t type) {
  for (const Rule& r : kRules)
    if (r.type == type) return r;
  return kUnknownType;
}

// A group or tagged object whose members are being checked.
struct Container {
  uint32_t end;
  bool single;  // a tagged object: one member only
  bool done;
};

class Checker {
 public:
  Checker(const uint8_t* data, uint32_t size, const DrawProblemSink& report, bool internal_path_tags)
      : data_(data), size_(size), report_(report), internal_tags_(internal_path_tags) {}

  int run();

 private:
  void problem(const char* token, int64_t location, DrawCheckSeverity severity) {
    status_ |= severity;
    if (report_) report_({token, location, severity});
  }
  bool fatal() const { return (status_ & kDrawCheckFatal) != 0; }
  uint32_t word(uint32_t at) const { return get_le32(data_ + at); }

  // Checks the object at `at` before `limit`; returns where the walk goes
  // on.  Groups and tagged objects are entered, not walked here.
  uint32_t object(uint32_t at, uint32_t limit);
  // Checks the string from `at` to its NUL before `end`; false when it has
  // no NUL there.
  bool string(uint32_t at, uint32_t end);
  void font_table(uint32_t at, uint32_t size);
  void text(uint32_t at, uint32_t size, uint32_t string_at, uint32_t style_at, int style_bytes);
  void path(uint32_t at, uint32_t size);
  void sprite(uint32_t at, uint32_t size, uint32_t sprite_at);

  const uint8_t* data_;
  uint32_t size_;
  const DrawProblemSink& report_;
  bool internal_tags_;
  int status_ = 0;
  bool font_table_seen_ = false;
  bool text_seen_ = false;
  // Nesting is kept on a heap stack rather than by recursion: damaged or
  // hostile data can nest groups as deep as its size allows.
  std::vector<Container> open_;
};

int Checker::run() {
  if (size_ < draw::kHeaderSize || word(0) != draw::kMagic) {
    problem("ChkH1", -1, kDrawCheckFatal);
    return status_;
  }
  if (word(4) > draw::kMajorVersion) {
    problem("ChkH2", -1, kDrawCheckFatal);
    return status_;
  }
  uint32_t at = draw::kHeaderSize;
  while (!fatal()) {
    if (!open_.empty() && open_.back().single && open_.back().done) {
      at = open_.back().end;
      open_.pop_back();
      continue;
    }
    const uint32_t limit = open_.empty() ? size_ : open_.back().end;
    if (at >= limit) {
      if (open_.empty()) break;
      open_.pop_back();
      continue;
    }
    if (!open_.empty() && open_.back().single) open_.back().done = true;
    at = object(at, limit);
  }
  return status_;
}

uint32_t Checker::object(uint32_t at, uint32_t limit) {
  // Running past the file is ChkF3; past the object that holds it, ChkO4.
  const char* overrun = open_.empty() ? "ChkF3" : "ChkO4";
  if (limit - at < kLeastObject) {
    problem(overrun, at, kDrawCheckFatal);
    return limit;
  }
  const uint32_t type = word(at), size = word(at + 4);
  const Rule& rule = rule_of(type);
  if (size < std::max(rule.min_size, kLeastObject)) problem("ChkO1", at, kDrawCheckFatal);
  if (size > rule.max_size) problem("ChkO2", at, kDrawCheckFatal);
  if (size % 4 != 0) problem("ChkO3", at, kDrawCheckFatal);
  if (fatal()) return limit;
  if (size > limit - at) {
    problem(overrun, at, kDrawCheckFatal);
    return limit;
  }
  if (rule.box) {
    const DrawBox box = draw_get_box(data_ + at + draw::kBox);
    if (box.x1 < box.x0 || box.y0 > box.y1) problem("ChkB1", at + draw::kBox, kDrawCheckWarning);
  }
  switch (type) {
    case draw::kFontTable: font_table(at, size); break;
    case draw::kText: text(at, size, draw::kTextString, draw::kTextStyle, 3); break;
    case draw::kTransformedText: text(at, size, draw::kTTextString, draw::kTTextStyle, 2); break;
    case draw::kPath: path(at, size); break;
    case draw::kSprite: sprite(at, size, draw::kSpriteData); break;
    case draw::kTransformedSprite: sprite(at, size, draw::kTSpriteData); break;
    case draw::kGroup:
      open_.push_back({at + size, false, false});
      return at + draw::kGroupMembers;
    case draw::kTagged:
      open_.push_back({at + size, true, false});
      return at + draw::kTaggedObject;
    default: break;
  }
  return at + size;
}

bool Checker::string(uint32_t at, uint32_t end) {
  bool reported = false;
  for (uint32_t p = at; p < end; ++p) {
    const uint8_t c = data_[p];
    if (c == 0) return true;
    if ((c < 32 || c == 127) && !reported) {
      problem("ChkC1", at, kDrawCheckWarning);
      reported = true;
    }
  }
  return false;
}

void Checker::font_table(uint32_t at, uint32_t size) {
  if (font_table_seen_) problem("ChkF1", at, kDrawCheckWarning);
  if (text_seen_) problem("ChkF2", at, kDrawCheckWarning);
  font_table_seen_ = true;
  const uint32_t end = at + size;
  uint32_t entry = at + draw::kFontEntries;
  while (entry < end && data_[entry] != 0) {
    if (!string(entry + 1, end)) {
      problem("ChkO4", entry, kDrawCheckFatal);
      return;
    }
    while (data_[++entry] != 0) {
    }
    ++entry;
  }
}

// Plain and transformed text: the style word's bytes above the font number
// (`style_bytes` of them are checked) must be zero, and the string must end
// inside the object.
void Checker::text(uint32_t at, uint32_t size, uint32_t string_at, uint32_t style_at, int style_bytes) {
  text_seen_ = true;
  for (int i = 1; i <= style_bytes; ++i) {
    if (data_[at + style_at + i] != 0) {
      problem("ChkT1", at + style_at, kDrawCheckWarning);
      break;
    }
  }
  if (!string(at + string_at, at + size)) problem("ChkO4", at, kDrawCheckFatal);
}

void Checker::path(uint32_t at, uint32_t size) {
  uint64_t first = draw::kPathElements;
  if (word(at + draw::kPathStyle) & draw::kStyleDashed) {
    first = size < draw::kPathDashCount + 4 ? uint64_t{size} + 1
                                            : 48 + 4 * uint64_t{word(at + draw::kPathDashCount)};
    if (first > size) {
      problem("ChkO4", at, kDrawCheckFatal);
      return;
    }
  }
  uint32_t e = static_cast<uint32_t>(first);
  if (size - e >= 4 && word(at + e) != draw::kTagMove) problem("ChkP1", at + e, kDrawCheckWarning);
  bool draws = false;
  for (;;) {
    if (size - e < 4) {
      problem("ChkO4", at + e, kDrawCheckFatal);  // no end tag inside the object
      return;
    }
    const uint32_t tag = word(at + e);
    if (tag == draw::kTagEnd) break;
    uint32_t length;
    switch (tag) {
      case draw::kTagMove: length = 12; break;
      case draw::kTagLine: length = 12, draws = true; break;
      case draw::kTagBezier: length = 28, draws = true; break;
      case draw::kTagCloseLine: length = 4; break;
      case draw::kTagMoveInternal:
      case draw::kTagGap: length = internal_tags_ ? 12 : 0; break;
      case draw::kTagCloseGap: length = internal_tags_ ? 4 : 0; break;
      default: length = 0; break;
    }
    if (length == 0) {
      problem("ChkP2", at + e, kDrawCheckFatal);
      return;
    }
    if (size - e < length) {
      problem("ChkO4", at + e, kDrawCheckFatal);
      return;
    }
    e += length;
  }
  if (!draws) problem("ChkP3", at, kDrawCheckWarning);
  if (size - e > 4) problem("ChkP4", at, kDrawCheckFatal);
}

// The sprite's own size (its first word) must fit in the room the object
// leaves for it.
void Checker::sprite(uint32_t at, uint32_t size, uint32_t sprite_at) {
  if (size < sprite_at + 4 || word(at + sprite_at) > size - sprite_at) problem("ChkS1", at, kDrawCheckFatal);
}

void show_problem(const DrawProblem& problem) { show_error_box(drawcheck_message(problem)); }

}  // namespace

int drawcheck_walk(const uint8_t* data, uint32_t size, const DrawProblemSink& report, bool internal_path_tags) {
  return Checker(data, size, report, internal_path_tags).run();
}

std::string drawcheck_message(const DrawProblem& problem) {
  const char* text = msgs_lookup(problem.token);
  if (problem.location < 0) return text;
  return err_make(0, "Chk00", text, static_cast<unsigned>(problem.location)).text();
}

bool drawcheck_file(const FlexAnchor* data, uint32_t start, uint32_t end) {
  const long size = flex_size(data);
  if (end > size) end = static_cast<uint32_t>(size);
  if (start > end) start = end;
  const uint8_t* file = reinterpret_cast<const uint8_t*>(data->bytes());
  return drawcheck_walk(file ? file + start : nullptr, end - start, show_problem, false) == 0;
}

bool drawcheck_block(const uint8_t* data, uint32_t size) {
  return drawcheck_walk(data, size, show_problem, false) != 0;
}

bool drawcheck_gate(const uint8_t* data, uint32_t size) {
  return (drawcheck_walk(data, size, nullptr, true) & kDrawCheckFatal) == 0;
}
