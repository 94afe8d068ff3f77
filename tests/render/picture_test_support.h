// Helpers of the picture tests: fixture files, pictures installed by Debian
// packages, GIF and film writers for made-up pictures, and what the reader
// delivers, frame by frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "render/films/film_message.h"
#include "render/films/gif_reader.h"

namespace picture_test {

using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string fixture(const std::string& name) { return std::string(QB_TEST_FIXTURES) + "/pictures/" + name; }

// The files of an installed Debian package whose names end with one of
// `suffixes`; empty when the package is not installed.
inline std::vector<std::string> package_files(const std::string& package, const std::vector<std::string>& suffixes,
                                              const std::string& folder) {
  std::vector<std::string> out;
  FILE* p = popen(("dpkg -L " + package + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.find(folder) == std::string::npos) continue;
    for (const auto& suffix : suffixes)
      if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(s);
  }
  pclose(p);
  return out;
}

// ---- Writing GIFs ------------------------------------------------------------

class BitWriter {
 public:
  void put(uint32_t code, int width) {
    acc_ |= uint64_t{code} << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  Bytes done() {
    if (bits_) out_.push_back(static_cast<uint8_t>(acc_));
    bits_ = 0;
    acc_ = 0;
    return out_;
  }

 private:
  Bytes out_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// GIF image data of literal codes only, for any minimum code size from 2,
// following the entries a reader makes; a clear code every `clear_every`
// pixels (0: none); no end code when `end` is false.
inline Bytes gif_literal_lzw(const Bytes& pixels, int min_code_size, size_t clear_every = 0, bool end = true) {
  const int start = min_code_size + 1;
  const uint32_t clear = 1u << min_code_size, first_free = clear + 2;
  int width = start;
  uint32_t next = first_free;
  bool first = true;
  BitWriter w;
  w.put(clear, width);
  auto add = [&] {
    if (next < 4096) {
      ++next;
      if (next > (1u << width) - 1 && width < 12) ++width;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (clear_every && i > 0 && i % clear_every == 0) {
      w.put(clear, width);
      width = start;
      next = first_free - 1;
      first = false;  // after a mid-stream clear every code makes an entry
    }
    w.put(pixels[i], width);
    if (!first) add();
    first = false;
  }
  if (end) w.put(clear + 1, width);
  return w.done();
}

struct GifImage {
  uint16_t left = 0, top = 0, width = 0, height = 0;
  Bytes pixels;                // width x height, rows in display order
  std::vector<uint32_t> local;  // RGB 0xRRGGBB; empty: none
  bool interlaced = false;
  int min_code_size = 8;
  Bytes data;  // LZW data to use instead of encoding the pixels
};

// Builds a GIF file block by block.
class GifWriter {
 public:
  GifWriter(uint16_t width, uint16_t height, const std::vector<uint32_t>& global = {}) {
    out_ = {'G', 'I', 'F', '8', '9', 'a'};
    le16(width);
    le16(height);
    out_.push_back(global.empty() ? 0 : static_cast<uint8_t>(0x80 | table_bits(global.size())));
    out_.push_back(0);
    out_.push_back(0);
    table(global);
  }
  GifWriter& loop() {
    const uint8_t ext[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out_.insert(out_.end(), ext, ext + sizeof ext);
    return *this;
  }
  GifWriter& control(int disposal, int transparent, uint16_t delay = 5) {
    out_.insert(out_.end(), {0x21, 0xF9, 4});
    out_.push_back(static_cast<uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
    le16(delay);
    out_.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
    out_.push_back(0);
    return *this;
  }
  GifWriter& image(const GifImage& img) {
    out_.push_back(0x2C);
    le16(img.left);
    le16(img.top);
    le16(img.width);
    le16(img.height);
    uint8_t flags = img.interlaced ? 0x40 : 0;
    if (!img.local.empty()) flags |= static_cast<uint8_t>(0x80 | table_bits(img.local.size()));
    out_.push_back(flags);
    table(img.local);
    out_.push_back(static_cast<uint8_t>(img.min_code_size));
    Bytes data = img.data;
    if (data.empty()) data = gif_literal_lzw(file_order(img), img.min_code_size);
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      out_.push_back(static_cast<uint8_t>(n));
      out_.insert(out_.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    out_.push_back(0);
    return *this;
  }
  Bytes done() {
    Bytes b = out_;
    b.push_back(0x3B);
    return b;
  }

  // The rows as an interlaced image stores them.
  static Bytes file_order(const GifImage& img) {
    if (!img.interlaced) return img.pixels;
    Bytes out;
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < img.height; y += step[pass])
        out.insert(out.end(), img.pixels.begin() + y * img.width, img.pixels.begin() + (y + 1) * img.width);
    return out;
  }

 private:
  static int table_bits(size_t n) {
    int bits = 0;
    while ((2u << bits) < n) ++bits;
    return bits;
  }
  void table(const std::vector<uint32_t>& t) {
    if (t.empty()) return;
    const size_t n = 2u << table_bits(t.size());
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = i < t.size() ? t[i] : 0;
      out_.push_back(static_cast<uint8_t>(c >> 16));
      out_.push_back(static_cast<uint8_t>(c >> 8));
      out_.push_back(static_cast<uint8_t>(c));
    }
  }
  void le16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  Bytes out_;
};

// ---- What the reader delivers --------------------------------------------------

struct Frame {
  uint32_t width = 0, height = 0, bpp = 0, delay = 0;
  std::vector<uint32_t> colour;  // 0xRRGGBB a pixel
  Bytes index;                   // 8-bit frames: the canvas indices
  Bytes mask;                    // nonzero: opaque
  std::vector<uint32_t> palette;
};

struct Reading {
  int result = 0;
  int screens = 0;
  uint32_t width = 0, height = 0;
  int loop = 0;
  std::vector<Frame> frames;
  std::string message;  // the builder message after the read
};

// A palette word 0xBBGGRR00 as 0xRRGGBB.
inline uint32_t word_to_rgb(uint32_t w) { return ((w >> 8) & 0xFF) << 16 | ((w >> 16) & 0xFF) << 8 | (w >> 24); }

inline Reading read_gif(const Bytes& data) {
  Reading r;
  auto screen = [](void* c, uint32_t w, uint32_t h, int loop) {
    auto* rd = static_cast<Reading*>(c);
    ++rd->screens;
    rd->width = w;
    rd->height = h;
    rd->loop = loop;
    return 1;
  };
  auto frame = [](void* c, const FilmImage* image, int, const FilmImage* mask, const uint32_t* palette) {
    auto* rd = static_cast<Reading*>(c);
    Frame f;
    f.width = image->width;
    f.height = image->height;
    f.bpp = image->bpp;
    f.delay = image->delay;
    f.palette.assign(palette, palette + 256);
    for (uint32_t y = 0; y < image->height; ++y) {
      const uint8_t* row = image->pixels + size_t{y} * image->stride;
      for (uint32_t x = 0; x < image->width; ++x) {
        if (image->bpp == 8) {
          f.index.push_back(row[x]);
          f.colour.push_back(word_to_rgb(palette[row[x]]));
        } else {
          uint32_t v;
          std::memcpy(&v, row + 4 * x, 4);  // 0x00BBGGRR
          f.colour.push_back((v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF));
        }
        f.mask.push_back(mask->pixels[size_t{y} * mask->stride + x]);
      }
    }
    rd->frames.push_back(std::move(f));
    return 1;
  };
  r.result = picture_load_film(data.data(), data.size(), screen, frame, &r);
  if (const char* m = builder_message()) r.message = m;
  return r;
}

// ---- Writing films -------------------------------------------------------------

// A frame compressed as films hold it: greedy LZW whose codes are as wide as
// the entries the player makes (one for every code read) ask.
inline Bytes film_lzw(const Bytes& data) {
  BitWriter w;
  w.put(256, 9);  // not read
  std::map<Bytes, uint32_t> table;
  uint32_t next = 258, read = 0;
  auto put_code = [&](uint32_t code) {
    int width = 9;
    while (257 + read > (1u << width) - 1) ++width;
    w.put(code, width);
    ++read;
  };
  Bytes cur;
  auto code_of = [&](const Bytes& s) { return s.size() == 1 ? uint32_t{s[0]} : table.at(s); };
  for (uint8_t c : data) {
    Bytes wc = cur;
    wc.push_back(c);
    if (cur.empty() || table.count(wc)) {
      cur = wc;
      continue;
    }
    put_code(code_of(cur));
    table[wc] = next++;
    cur = {c};
  }
  if (!cur.empty()) put_code(code_of(cur));
  put_code(256);
  Bytes out = w.done();
  while (out.size() % 4) out.push_back(0);
  return out;
}

inline void put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The data of a film chunk: `frames` (each width x height bytes, mode 28,
// two OS units a pixel) as records, then the word 0 that ends the list.
inline Bytes acef_data(const std::vector<Bytes>& frames, uint32_t width, uint32_t height, uint32_t flags,
                       uint32_t compression = 1) {
  Bytes b(16, 0);
  for (uint32_t v : {40u, width * 2, height * 2, 28u, compression, flags}) put32(&b, v);
  for (const Bytes& f : frames) {
    const Bytes z = film_lzw(f);
    const uint32_t n = static_cast<uint32_t>(8 + z.size());
    put32(&b, n);
    b.insert(b.end(), z.begin(), z.end());
    put32(&b, n);
  }
  put32(&b, 0);
  return b;
}

inline Bytes film_chunk(const char* tag, const Bytes& data) {
  Bytes b(tag, tag + 4);
  put32(&b, static_cast<uint32_t>(8 + data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace picture_test
