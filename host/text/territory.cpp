#include "host/text/territory.h"

#include <cstring>

#include <array>

namespace {

using Table = std::array<uint8_t, 256>;

constexpr Table make_fold_table() {
  Table fold{};
  for (int c = 0; c < 256; ++c) fold[c] = static_cast<uint8_t>(c);
  // Control codes 10-31 fold to the number whose hexadecimal digits are the
  // code's decimal digits (10 -> 0x10, 31 -> 0x31).
  for (int c = 10; c < 32; ++c) fold[c] = static_cast<uint8_t>((c / 10) * 16 + c % 10);
  for (int c = 'A'; c <= 'Z'; ++c) fold[c] = static_cast<uint8_t>(c + 32);
  auto set = [&fold](int from, int to, char as) {
    for (int c = from; c <= to; ++c) fold[c] = static_cast<uint8_t>(as);
  };
  set(129, 130, 'w');
  set(133, 134, 'y');
  fold[154] = 155;
  set(192, 197, 'a');
  set(224, 229, 'a');
  fold[198] = 230;
  set(199, 199, 'c');
  set(231, 231, 'c');
  set(200, 203, 'e');
  set(232, 235, 'e');
  set(204, 207, 'i');
  set(236, 239, 'i');
  fold[208] = 240;
  set(209, 209, 'n');
  set(241, 241, 'n');
  set(210, 214, 'o');
  set(216, 216, 'o');
  set(242, 246, 'o');
  set(248, 248, 'o');
  set(217, 220, 'u');
  set(249, 252, 'u');
  set(221, 221, 'y');
  set(253, 253, 'y');
  set(255, 255, 'y');
  fold[222] = 254;
  return fold;
}

// The sort order, lowest first.  Every code appears exactly once; the weight
// of a code is its position in this list.
struct OrderBuilder {
  std::array<int, 256> order{};
  int count = 0;
  constexpr void add(int code) { order[count++] = code; }
  constexpr void add_range(int from, int to) {
    for (int c = from; c <= to; ++c) add(c);
  }
};

// Letters in order: each capital directly before its small letter, then the
// accented forms (capitals first), with the RISC OS extras 129/130, 133/134,
// 154/155 and 158/159 beside the letters they resemble.
constexpr int kLetterOrder[] = {
    'A', 'a', 192, 193, 194, 195, 196, 197, 224, 225, 226, 227, 228, 229, 198, 230,
    'B', 'b', 'C', 'c', 199, 231, 'D', 'd', 208, 240,
    'E', 'e', 200, 201, 202, 203, 232, 233, 234, 235, 'F', 'f', 158, 159,
    'G', 'g', 'H', 'h', 'I', 'i', 204, 205, 206, 207, 236, 237, 238, 239,
    'J', 'j', 'K', 'k', 'L', 'l', 'M', 'm', 'N', 'n', 209, 241,
    'O', 'o', 210, 211, 212, 213, 214, 216, 242, 243, 244, 245, 246, 248, 154, 155,
    'P', 'p', 'Q', 'q', 'R', 'r', 'S', 's', 223, 'T', 't', 222, 254,
    'U', 'u', 217, 218, 219, 220, 249, 250, 251, 252, 'V', 'v', 'W', 'w', 129, 130,
    'X', 'x', 'Y', 'y', 133, 134, 221, 253, 255, 'Z', 'z'};

constexpr OrderBuilder make_order() {
  OrderBuilder b;
  b.add_range(0, 31);
  b.add(' ');
  b.add(160);  // hard space
  for (int c = 33; c <= 47; ++c) {
    b.add(c);
    if (c == '-') b.add(173);  // soft hyphen
  }
  b.add_range('0', '9');
  b.add_range(':', '@');
  for (int c : kLetterOrder) b.add(c);
  b.add_range('[', '`');
  b.add_range('{', '~');
  b.add(127);
  for (int c = 128; c <= 159; ++c) {
    bool placed = false;
    for (int l : kLetterOrder) placed = placed || l == c;
    if (!placed) b.add(c);
  }
  for (int c = 161; c <= 191; ++c) {
    if (c == 173 || c == 185) continue;
    b.add(c);
    if (c == 177) b.add(185);  // superscript one between plus-minus and superscript two
  }
  b.add(215);
  b.add(247);
  return b;
}

// The list must name 256 codes; that they are all different is checked by
// the tests (a repeated code would leave another code without a weight).
static_assert(make_order().count == 256);

constexpr Table make_weight_table() {
  std::array<int, 256> order = make_order().order;
  Table weights{};
  for (int w = 0; w < 256; ++w) weights[order[w]] = static_cast<uint8_t>(w);
  return weights;
}

constexpr Table kFold = make_fold_table();
constexpr Table kWeights = make_weight_table();

}  // namespace

int territory_compare(const void* a, long a_length, const void* b, long b_length,
                      const uint8_t* fold, const uint8_t* weights) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  long n = a_length < b_length ? a_length : b_length;
  long i = 0;
  // Equal characters weigh alike: a common start (names and codes often
  // share a long one) is passed over eight characters at a time.
  for (; i + 8 <= n; i += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, pa + i, sizeof x);
    std::memcpy(&y, pb + i, sizeof y);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    if (pa[i] == pb[i]) continue;
    int d = weights[fold[pa[i]]] - weights[fold[pb[i]]];
    if (d != 0) return d;
  }
  long rest = a_length - b_length;
  if (rest > 0x7FFFFFFFL) rest = 0x7FFFFFFFL;
  if (rest < -0x7FFFFFFFL) rest = -0x7FFFFFFFL;
  return static_cast<int>(rest);
}

int territory_collate(int territory, const void* a, long a_length, const void* b, long b_length) {
  return territory_compare(a, a_length, b, b_length, territory_casefold_table(territory),
                           territory_weight_table(territory));
}

const uint8_t* territory_casefold_table(int) { return kFold.data(); }

const uint8_t* territory_weight_table(int) { return kWeights.data(); }

int territory_current() { return 1; }

void territory_number_separators(int, const char** decimal_out, const char** thousands_out) {
  if (decimal_out) *decimal_out = ".";
  if (thousands_out) *thousands_out = ",";
}
