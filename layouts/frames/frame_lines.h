// The paragraphs of a frame's value as they are shown: the value bytes
// themselves, or, when the paragraph holds control codes, a copy with every
// code replaced by its live-field text, with the display column of each
// value byte so that offsets map both ways.  Shared by the layout and the
// painting of frames.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "layouts/frames/frame_text.h"
#include "layouts/layer.h"

namespace qb::layouts {

inline bool frame_is_code(unsigned char c) { return c < 32 && c != '\n'; }

// One paragraph of the value (up to a newline or the end) as it is shown:
// the value bytes themselves, or with control codes, a copy with every code
// replaced by its text and the display column of each value byte.
struct FrameParagraph {
  int32_t p0 = 0, p1 = 0;  // first byte; the newline or the text end
  bool has_codes = false;
  std::string shown;
  std::vector<int32_t> col;  // col[i - p0]: display column of byte i, p0 <= i <= p1

  Err load(const std::string& value, int32_t start) {
    const int32_t n = int32_t(value.size());
    p0 = start;
    while (p0 > 0 && value[p0 - 1] != '\n') --p0;
    const void* nl = std::memchr(value.data() + start, '\n', size_t(n - start));
    p1 = nl ? int32_t(static_cast<const char*>(nl) - value.data()) : n;
    has_codes = false;
    for (int32_t i = p0; i < p1 && !has_codes; ++i) has_codes = frame_is_code(value[i]);
    shown.clear();
    col.clear();
    if (!has_codes) return Err();
    try {
      col.reserve(size_t(p1 - p0 + 1));
      for (int32_t i = p0; i < p1; ++i) {
        col.push_back(int32_t(shown.size()));
        const unsigned char c = value[i];
        if (frame_is_code(c))
          shown += frame_code_text(c);
        else
          shown += char(c);
      }
      col.push_back(int32_t(shown.size()));
    } catch (const std::bad_alloc&) {
      return err_make(0, "flex2");
    }
    return Err();
  }
  const char* text(const std::string& value) const { return has_codes ? shown.data() : value.data() + p0; }
  int32_t length() const { return has_codes ? int32_t(shown.size()) : p1 - p0; }
  int32_t column(int32_t offset, int32_t skip) const {
    if (!has_codes) return offset - p0;
    const int32_t i = std::clamp(offset, p0, p1) - p0;
    return std::min(col[i] + std::max(skip, 0), i + 1 < int32_t(col.size()) ? col[i + 1] : col[i]);
  }
  // A line starting at display column d: the value offset and the
  // characters of a code's expansion already shown.
  void start_at(int32_t d, int32_t* offset, int32_t* skip) const {
    if (!has_codes) {
      *offset = p0 + d;
      *skip = 0;
      return;
    }
    const auto it = std::lower_bound(col.begin(), col.end(), d);
    int32_t i = int32_t(it - col.begin());
    if (it == col.end() || *it > d) {
      --i;
      *skip = d - col[i];
    } else {
      *skip = 0;
    }
    *offset = p0 + i;
  }
  // A line ending at display column e: just past the last shown value byte
  // and the characters of its expansion not shown.
  void end_at(int32_t e, int32_t* offset, int32_t* cut) const {
    if (!has_codes) {
      *offset = p0 + e;
      *cut = 0;
      return;
    }
    const auto it = std::lower_bound(col.begin(), col.end(), e);
    const int32_t i = int32_t(it - col.begin());
    *cut = (it == col.end()) ? 0 : *it - e;
    *offset = p0 + std::min<int32_t>(i, int32_t(col.size()) - 1);
  }
};

// The text a laid-out line shows: its bytes with codes expanded, less the
// skip characters at its start and the cut ones at its end.
inline std::string frame_shown_line(const LayoutFrame* f, const FrameLine& l) {
  const int32_t n = int32_t(f->text.size());
  const int32_t start = std::clamp(l.start, 0, n), end = std::clamp(l.end, start, n);
  std::string s;
  for (int32_t o = start; o < end; ++o) {
    const unsigned char c = static_cast<unsigned char>(f->text[size_t(o)]);
    if (frame_is_code(c))
      s += frame_code_text(c);
    else
      s += char(c);
  }
  const size_t skip = size_t(std::clamp<int32_t>(l.skip, 0, int32_t(s.size())));
  const size_t cut = size_t(std::clamp<int32_t>(l.cut, 0, int32_t(s.size() - skip)));
  return s.substr(skip, s.size() - skip - cut);
}

}  // namespace qb::layouts
