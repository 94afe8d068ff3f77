/*
 * Turns a graph axis's grouping settings into number ranges and maps values onto them. List text
 * is parsed into a flat array of low, high pairs, which grouping_compile stores, while
 * grouping_steps settles start, width and count from the data's range. grouping_group_of reads
 * whichever of the two is set, the list first, and grouping_label builds its text on that lookup,
 * so compiling or stepping has to come first.
 */
#include "graphs/graph_grouping.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphs/graph_table.h"
#include "host/text/c_locale.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {
void skip_spaces(const char*& p) {
  while (*p == ' ') p++;
}

// A decimal number at p (no hexadecimal, "inf" or "nan"); advances p.
bool scan_number(const char*& p, double* out) {
  // q runs ahead while p stays put, so a failed scan leaves the caller's position alone.
  const char* q = p;
  if (*q == '+' || *q == '-') q++;
  int digits = 0;
  while (*q >= '0' && *q <= '9') q++, digits++;
  if (*q == '.') {
    q++;
    while (*q >= '0' && *q <= '9') q++, digits++;
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, "." does not.
  if (!digits) return false;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') e++;
    // An "e" without digits after it is not taken into the number; the caller then meets it as a
    // syntax fault.
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') e++;
      q = e;
    }
  }
  return graph_read_number(p, static_cast<size_t>(q - p), out) && std::isfinite(*out) && (p = q, true);
}

// One try: single numbers (ranges false) or ranges.  False on a syntax fault.
bool read_list(const std::string& text, bool ranges, std::vector<double>* out) {
  const char* p = text.c_str();
  std::vector<double> numbers;
  out->clear();
  for (;;) {
    skip_spaces(p);
    double a = 0;
    if (!scan_number(p, &a)) return false;
    skip_spaces(p);
    if (ranges) {
      // Only the first minus separates: "-5--2" reads as -5 to -2.
      if (*p == '-') {
        p++;
      } else if ((p[0] == 't' || p[0] == 'T') && (p[1] == 'o' || p[1] == 'O')) {
        p += 2;
      } else {
        return false;
      }
      skip_spaces(p);
      double b = 0;
      if (!scan_number(p, &b)) return false;
      skip_spaces(p);
      out->push_back(a);
      out->push_back(b);
    } else {
      numbers.push_back(a);
    }
    if (out->size() / 2 > kMaxGraphGroups || numbers.size() > kMaxGraphGroups + 1u) return true;  // checked below
    if (*p == 0) break;
    if (*p != ',') return false;
    p++;
  }
  // Neighbours share a bound: 1, 2, 5 becomes 1, 2, 2, 5. A lone number makes no pair, which the
  // caller reports as "Grp1".
  if (!ranges)
    for (size_t i = 0; i + 1 < numbers.size(); i++) out->push_back(numbers[i]), out->push_back(numbers[i + 1]);
  return true;
}
}  // namespace

Err grouplist_parse(const std::string& text, std::vector<double>* groups) {
  std::vector<double> g;
  if (!read_list(text, false, &g) && !read_list(text, true, &g)) return err_make(1, "Syntax");
  if (g.size() / 2 > static_cast<size_t>(kMaxGraphGroups)) return err_make(1, "ArithG");
  if (g.empty()) return err_make(1, "Grp1");
  for (size_t i = 0; i < g.size(); i += 2) {
    if (!(g[i + 1] > g[i])) return err_make(1, "Grp2");
    // The low is held against the previous high, so groups may touch or leave gaps but not
    // overlap: "1-5, 3-8" fails.
    if (i && g[i] < g[i - 1]) return err_make(1, "Grp3");
  }
  *groups = std::move(g);
  return Err();
}

Err grouping_compile(GraphGrouping* grouping) {
  if (!grouping->list) return Err();
  return grouplist_parse(grouping->list_text, &grouping->groups);
}

bool grouping_group_of(const GraphGrouping& g, double value, double* low, double* high) {
  if (g.list && g.groups.size() >= 2) {
    // A value in a gap belongs to the group below it: with 0-10 and 20-30, 15 gives 0-10.
    size_t n = g.groups.size() / 2, i = 0;
    while (i + 1 < n && g.groups[2 * (i + 1)] <= value) i++;
    *low = g.groups[2 * i];
    *high = g.groups[2 * i + 1];
    return true;
  }
  if (g.steps && g.width > 0 && g.count >= 1 && std::isfinite(value)) {
    double index = std::floor((value - g.start) / g.width);
    if (!(index >= 0)) index = 0;
    if (index > g.count - 1) index = g.count - 1;
    *low = g.start + index * g.width;
    *high = g.start + (index + 1) * g.width;
    return true;
  }
  return false;
}

std::string grouping_label(const GraphGrouping& g, int32_t field_kind, double value) {
  CLocaleScope c_locale;
  char buf[80];
  double low = 0, high = 0;
  if (!grouping_group_of(g, value, &low, &high)) {
    snprintf(buf, sizeof buf, "%g", value);
    return buf;
  }
  if (field_kind == 1) {
    // Whole numbers inside the half-open group: 2.5 to 5 shows as "3 - 4", and 3 to 4 shrinks to a
    // plain "3".
    low = std::ceil(low);
    high = std::ceil(high) - 1;
  } else if (high > low) {
    // The gap is a hundredth of the width's power of ten, at most 1: 0 to 10 ends at 9.9, 0 to
    // 1000 at 999.
    double e = std::floor(std::log10(high - low)) - 2;
    if (e > 0) e = 0;
    high -= std::pow(10.0, e);
  }
  if (high > low)
    snprintf(buf, sizeof buf, "%g - %g", low, high);
  else
    snprintf(buf, sizeof buf, "%g", low);
  return buf;
}

Err grouping_steps(GraphGrouping* g, bool have, double minimum, double maximum) {
  if (!have) minimum = maximum = 0;
  if (!std::isfinite(minimum) || !std::isfinite(maximum)) return err_make(1, "ArithG");
  std::fexcept_t saved;
  fegetexceptflag(&saved, FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  double s = g->start_auto ? minimum : g->start;
  double W = g->width;
  int64_t n = 1;
  bool failed = !std::isfinite(s);
  // Rounding the start down lengthens the range, so the width may need another round. With four
  // steps over 18 to 97, width 20 moves the start to 0 and reaches only 80; the next round takes
  // 50.
  for (int round = 0; round < 64 && !failed; round++) {
    double t = std::fmax(maximum, s);
    n = g->count_auto ? 10 : (g->count < 1 ? 1 : g->count);
    if (g->width_auto) {
      double w = (t - s) / n;
      double w2 = n > 1 ? (t - s) / (n - 1) : INFINITY;
      auto exponent = [](double x) { return x > 0 && std::isfinite(x) ? std::floor(std::log10(x)) : -1.0; };
      double e = exponent(w), e2 = n > 1 ? exponent(w2) : HUGE_VAL;
      double P = std::pow(10.0, e + 1);
      W = P;
      // Differing exponents mean P itself covers the range in n steps. Otherwise a fraction of P
      // is tried: 0 to 42 with automatic count takes 5, which makes 9 steps, nearest to 10.
      if (e == e2) {
        if (g->count_auto) {
          auto d = [&](double x) { return std::fabs(std::floor((t - s) / x) + 1 - n); };
          if (d(P / 2) <= d(P)) {
            if (d(P / 2) < d(P / 5))
              W = P / 2;
            else if (d(P / 10) > d(P / 5))
              W = P / 5;
            else
              W = P / 10;
          }
        } else {
          W = w <= P / 5 ? P / 5 : w < P / 2 ? P / 2 : P;
        }
      }
    }
    if (W == 0) W = 1;
    if (!std::isfinite(W) || !(W > 0)) {
      failed = true;
      break;
    }
    double before = s;
    if (g->start_auto) {
      // fmod keeps the sign of s, so a negative start needs one more step down: -7 with width 5
      // goes to -5, then -10.
      double r = std::fmod(s, W);
      s -= r;
      if (r < 0) s -= W;
    }
    if (g->count_auto) {
      double count = std::trunc((t - s) / W) + 1;
      if (!(count <= kMaxGraphGroups)) {
        fesetexceptflag(&saved, FE_ALL_EXCEPT);
        return err_make(1, "ArithG");
      }
      n = static_cast<int64_t>(count);
    }
    if (!g->width_auto) break;
    if (s + n * W >= t) break;
    // An unmoved start would give the same width again, so further rounds are pointless.
    if (s == before) break;
  }
  // The floating-point flags were cleared at the start, so these come from this calculation; the
  // caller's flags are put back before the result is judged.
  bool trapped = fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) != 0;
  fesetexceptflag(&saved, FE_ALL_EXCEPT);
  if (failed || trapped || !std::isfinite(s) || !std::isfinite(W)) return err_make(1, "ArithG");
  g->start = s;
  g->width = W;
  g->count = static_cast<int32_t>(n);
  return Err();
}

}  // namespace qb::graphs
