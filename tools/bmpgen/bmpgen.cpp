// bmpgen: turns a readable bitmap source into a device-independent bitmap
// (a BMP file without its 14-byte file header), as the program's bitmap
// resources are kept.
//
// Source format (lines; '#' begins a comment line, blank lines are skipped):
//     bitmap WIDTH HEIGHT
// followed by HEIGHT rows of WIDTH hexadecimal digits, top row first, each
// one of the sixteen desktop colours.
//
// Output: a 40-byte information header (8 bits a pixel, no compression, 256
// colours), a 256-entry palette (the sixteen desktop colours, then black),
// then the rows bottom row first, each padded to 32 bits.
//
// Usage: qb_bmpgen OUTPUT SOURCE
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The sixteen desktop colours, 0xRRGGBB.
constexpr uint32_t kDesktop[16] = {0xFFFFFF, 0xDDDDDD, 0xBBBBBB, 0x999999, 0x777777, 0x555555, 0x333333, 0x000000,
                                   0x004499, 0xEEEE00, 0x00CC00, 0xDD0000, 0xEEEEBB, 0x558800, 0xFFBB00, 0x00FFFF};

int fail(const std::string& where, const std::string& what) {
  std::cerr << where << ": " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qb_bmpgen OUTPUT SOURCE\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) return fail(argv[2], "cannot open");
  int width = 0, height = 0;
  std::vector<std::string> rows;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    const std::string where = std::string(argv[2]) + ":" + std::to_string(lineno);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (width == 0) {
      std::istringstream words(line);
      std::string keyword;
      if (!(words >> keyword >> width >> height) || keyword != "bitmap" || width < 1 || height < 1 || width > 4096 ||
          height > 4096)
        return fail(where, "expected 'bitmap WIDTH HEIGHT'");
      continue;
    }
    if (static_cast<int>(line.size()) != width) return fail(where, "a row must have WIDTH characters");
    for (char c : line)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return fail(where, "a pixel must be a hexadecimal digit");
    rows.push_back(line);
  }
  if (width == 0 || static_cast<int>(rows.size()) != height) return fail(argv[2], "expected HEIGHT rows");
  const uint32_t row_bytes = (static_cast<uint32_t>(width) + 3) & ~3u;
  std::vector<uint8_t> out;
  put(out, 40, 4);
  put(out, static_cast<uint32_t>(width), 4);
  put(out, static_cast<uint32_t>(height), 4);
  put(out, 1, 2);
  put(out, 8, 2);
  put(out, 0, 4);
  put(out, row_bytes * static_cast<uint32_t>(height), 4);
  put(out, 0, 4);
  put(out, 0, 4);
  put(out, 256, 4);
  put(out, 256, 4);
  for (int i = 0; i < 256; ++i) put(out, i < 16 ? kDesktop[i] : 0, 4);  // blue, green, red, 0
  for (int y = height - 1; y >= 0; --y) {
    for (char c : rows[static_cast<size_t>(y)]) out.push_back(static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
    for (uint32_t pad = static_cast<uint32_t>(width); pad < row_bytes; ++pad) out.push_back(0);
  }
  std::ofstream o(argv[1], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return o ? 0 : fail(argv[1], "cannot write");
}
