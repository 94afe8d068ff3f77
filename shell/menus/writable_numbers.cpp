#include "shell/menus/writable_numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include "shell/layer.h"

namespace qb::shell {

namespace {

const char* skip_spaces(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  return p;
}

}  // namespace

bool writable_goto_record(const char* text, int32_t* record) {
  int32_t n = 0;
  if (!writable_read_integer(text, &n)) return false;
  *record = (n < 1 ? 1 : n) - 1;
  return true;
}

LineSpacing writable_line_spacing(const char* text) {
  LineSpacing r;
  if (!text) return r;
  const char* p = skip_spaces(text);
  const char* start = p;
  if (*p == '+') ++p;
  const char* end = p + std::strlen(p);
  double v = 0;
  const auto res = std::from_chars(p, end, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small to hold: an exponent below zero is as good
    // as 0, one above is as good as the largest value.
    const char* e = p;
    while (e < res.ptr && *e != 'e' && *e != 'E') ++e;
    const bool tiny = e + 1 < res.ptr && e[1] == '-';
    v = (tiny || *p == '-') ? 0.0 : 1200.0;
  } else if (res.ec != std::errc() || std::isnan(v) || (start != p && *p == '-')) {
    r.kind = LineSpacingKind::kAutomatic;
    return r;
  }
  if (v > 1200) v = 1200;
  const double thousandths = v * 1000;
  if (!(thousandths >= 1)) return r;  // below 1: ignored
  r.kind = LineSpacingKind::kSet;
  r.thousandths = static_cast<int32_t>(thousandths);
  return r;
}

}  // namespace qb::shell
