// The record page format with any settings words: the print settings, the
// page set-up, the record box, the printer's page, the record count and the
// section heights all come from the bytes.  The format always has a page,
// at least one record a page and a scale within 1 to 999; every record
// printed lies on one of the pages (unless the count saturated), and so
// does the summary; a hit test finds a record of its page or nothing.
// The page set-up following the record box's size keeps its words sound.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbwindows/design/page_follow.h"
#include "shell/printing/record_print.h"

using namespace qb::shell;
using namespace qb::dbwindows;

namespace {
int32_t word(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kWords = 7 + 8 + 4 + 6 + 2 + 4;
  if (size < kWords * 4) return 0;
  int32_t w[kWords];
  for (size_t i = 0; i < kWords; ++i) w[i] = word(data + 4 * i);
  const int32_t* print = w;
  const int32_t* page = w + 7;
  const int32_t* box = w + 15;
  const int32_t* printer = w + 19;
  const int32_t count = w[25], current = w[26];
  const int32_t* sections = w + 27;

  RecordPrintFormat f;
  record_print_format(print, page, box, printer, count, current, &f, sections);
  if (f.pages < 1 || f.per_page < 1 || f.first_page < 0 || f.records < 0) std::abort();
  if (f.scale < 1 || f.scale > 999 || f.across < 1 || f.column_width < 1) std::abort();
  // The first, a middle and the last record, and the summary.
  for (int64_t i : {int64_t(0), int64_t(f.records) / 2, int64_t(f.records) - 1}) {
    if (i < 0 || i >= f.records) continue;
    int32_t on = -1, x = 0, y = 0;
    record_print_place(f, int32_t(i), &on, &x, &y);
    if (on < 0 || (on >= f.pages && f.pages != kPrintNoLimit) || y > 0) std::abort();
  }
  int32_t on = -1, y = 0;
  record_print_summary_place(f, &on, &y);
  if (on < 0 || (on >= f.pages && f.pages != kPrintNoLimit) || y > 0) std::abort();
  // The hit test at any point of the first and last pages names a record
  // of that page or nothing.
  for (int32_t p : {0, f.pages - 1}) {
    int32_t first = 0, on_page = 0;
    record_print_page_records(f, p, &first, &on_page);
    const int32_t hit = record_print_hit(f, p, count, current);
    if (hit != -1 && (hit < first || hit >= first + on_page || hit >= f.records)) std::abort();
    // A point outside the cells names a section, never one a record holds.
    const int32_t section = record_print_section_hit(f, p, count, current);
    if (section < -1 || section > kPrintFooter || (section >= 0 && hit >= 0)) std::abort();
  }
  // The page set-up following a layout of the record box's size: a fit
  // within 1 to 999 %, the paper never negative and within the cap, and a
  // set-up that no longer fixes the records down once the height changed.
  int32_t setup[8], settings[7];
  std::memcpy(setup, page, sizeof setup);
  std::memcpy(settings, print, sizeof settings);
  PageFollowLayout l;
  auto extent = [](int32_t from, int32_t to) {
    const int64_t d = int64_t(to) - from;
    return int32_t(d < 0 ? 0 : d > INT32_MAX ? INT32_MAX : d);
  };
  l.width = extent(box[0], box[2]);
  l.height = extent(box[1], box[3]);
  l.width_changed = count & 1;
  l.height_changed = count & 2;
  l.header = sections[1];
  l.footer = sections[3];
  const int32_t fit = page_fit_scale(setup, printer, l.width, l.height);
  if (fit < 1 || fit > 999) std::abort();
  const bool changed = page_layout_changed(setup, settings, printer, l);
  if (changed && std::memcmp(setup, page, sizeof setup) == 0 && settings[4] == print[4]) std::abort();
  if (!(uint32_t(setup[0]) & 4)) {
    if (setup[1] <= 0 && page[1] > 0) std::abort();
    if (setup[1] > page[1] && setup[1] > kPrintNoLimit) std::abort();
    if (setup[2] > page[2] && setup[2] > kPrintNoLimit) std::abort();
    if (l.height_changed && (uint32_t(setup[0]) & 8)) std::abort();
  } else if (!(uint32_t(print[0]) & 0x20) && (settings[4] < 1 || settings[4] > 999)) {
    std::abort();
  }
  return 0;
}
