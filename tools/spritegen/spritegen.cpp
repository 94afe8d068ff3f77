// spritegen: turns a readable sprite source into a RISC OS sprite file.
//
// Source format (lines; '#' begins a comment line, blank lines are skipped):
//     sprite NAME WIDTH HEIGHT
// followed by HEIGHT rows of WIDTH characters, top row first: a hexadecimal
// digit is one of the sixteen desktop colours, '.' is a transparent pixel.
// A sprite with any transparent pixel gets a mask.
//
// Output: a sprite file, which is a sprite area without its first word:
// sprite count, offset of the first sprite (16), offset of the free space,
// then the sprites (offsets count from the start of the area, so from 4
// bytes before the file).  Sprites are 4 bits per pixel in screen mode 27
// (90 x 90 dots per inch) with no palette, rows padded to whole words, the
// leftmost pixel in the lowest bits; the mask has the image's depth, 0xF for
// a solid pixel.  Names are stored in lower case, at most 12 characters.
//
// Usage: qb_spritegen OUTPUT SOURCE
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Sprite {
  std::string name;
  int width = 0, height = 0;
  std::vector<std::string> rows;
};

int fail(const std::string& where, const std::string& what) {
  std::cerr << where << ": " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qb_spritegen OUTPUT SOURCE\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) return fail(argv[2], "cannot open");
  std::vector<Sprite> sprites;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    const std::string where = std::string(argv[2]) + ":" + std::to_string(lineno);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!sprites.empty() && static_cast<int>(sprites.back().rows.size()) < sprites.back().height) {
      Sprite& s = sprites.back();
      if (static_cast<int>(line.size()) != s.width) return fail(where, "row is not WIDTH characters");
      for (char c : line)
        if (c != '.' && !std::isxdigit(static_cast<unsigned char>(c)))
          return fail(where, "a pixel is a hexadecimal digit or '.'");
      s.rows.push_back(line);
      continue;
    }
    std::istringstream words(line);
    std::string keyword;
    Sprite s;
    if (!(words >> keyword >> s.name >> s.width >> s.height) || keyword != "sprite")
      return fail(where, "expected: sprite NAME WIDTH HEIGHT");
    if (s.name.size() > 12) return fail(where, "a sprite name has at most 12 characters");
    if (s.width < 1 || s.width > 4096 || s.height < 1 || s.height > 4096) return fail(where, "bad size");
    for (char& c : s.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    sprites.push_back(s);
  }
  if (!sprites.empty() && static_cast<int>(sprites.back().rows.size()) < sprites.back().height)
    return fail(argv[2], "the last sprite lacks rows");

  std::vector<uint8_t> body;
  for (const Sprite& s : sprites) {
    const int words_per_row = (s.width * 4 + 31) / 32;
    bool masked = false;
    for (const std::string& r : s.rows) masked = masked || r.find('.') != std::string::npos;
    std::vector<uint32_t> image(static_cast<size_t>(words_per_row * s.height), 0);
    std::vector<uint32_t> mask(image.size(), 0);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        const char c = s.rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        const size_t w = static_cast<size_t>(y * words_per_row + x / 8);
        const int shift = (x % 8) * 4;
        if (c == '.') continue;
        image[w] |= static_cast<uint32_t>(std::stoi(std::string(1, c), nullptr, 16)) << shift;
        mask[w] |= 0xFu << shift;
      }
    }
    const uint32_t image_bytes = static_cast<uint32_t>(image.size() * 4);
    const uint32_t total = 44 + image_bytes * (masked ? 2 : 1);
    put32(body, total);
    for (size_t i = 0; i < 12; ++i) body.push_back(i < s.name.size() ? static_cast<uint8_t>(s.name[i]) : 0);
    put32(body, static_cast<uint32_t>(words_per_row - 1));
    put32(body, static_cast<uint32_t>(s.height - 1));
    put32(body, 0);                                         // first bit used
    put32(body, static_cast<uint32_t>((s.width * 4 - 1) % 32));  // last bit used
    put32(body, 44);                                        // image
    put32(body, masked ? 44 + image_bytes : 44);            // mask
    put32(body, 27);                                        // screen mode
    for (uint32_t v : image) put32(body, v);
    if (masked)
      for (uint32_t v : mask) put32(body, v);
  }
  std::vector<uint8_t> file;
  put32(file, static_cast<uint32_t>(sprites.size()));
  put32(file, 16);
  put32(file, static_cast<uint32_t>(16 + body.size()));
  file.insert(file.end(), body.begin(), body.end());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
