// Pictures: reading GIF and JPEG files against Qt's readers (what a Qt
// program would use), and the film coder against the record coder, in the
// same run.  The pictures are made here: GIFs through the film coder (its
// stream is GIF image data of code size 8), JPEGs through Qt's writer.
//
// Each step runs once untimed, then a few times; the best time counts.  Prints ours, the
// peer's and ours / peer's (1.0 or less: as fast or faster).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/base/flex.h"
#include "host/base/lzw.h"
#include "render/films/film_builder.h"
#include "render/films/gif_reader.h"
#include "render/images/jpeg_picture.h"
#include "render/films/lzw_picture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first run is not timed: it brings the allocator to the sizes the step
// asks for, which the program's own heap has long done.
double best_ms(int runs, const std::function<void()>& step) {
  step();
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void report(const char* what, double ours, double peer, const char* peer_name) {
  std::printf("%-44s ours %9.1f ms   %-22s %9.1f ms   ratio %.2f\n", what, ours, peer_name, peer, ours / peer);
}

// ---- GIF files ----------------------------------------------------------------

void le16(Bytes* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}

struct Plane {
  const uint8_t* p;
  size_t n;
};

void plane_source(void* c, const uint8_t** piece, size_t* length) {
  auto* pl = static_cast<Plane*>(c);
  *piece = pl->p;
  *length = pl->n;
  pl->n = 0;
}

// An image block: its descriptor and its pixels as code-size-8 data.
void gif_image(Bytes* b, uint32_t left, uint32_t top, uint32_t w, uint32_t h, const Bytes& px) {
  b->push_back(0x2C);
  le16(b, left);
  le16(b, top);
  le16(b, w);
  le16(b, h);
  b->push_back(0);
  b->push_back(8);
  Bytes z(lzwe_bound(px.size()));
  Plane pl{px.data(), px.size()};
  z.resize(lzwe(plane_source, &pl, px.size(), z.data()));
  for (size_t at = 0; at < z.size(); at += 255) {
    const size_t n = std::min<size_t>(255, z.size() - at);
    b->push_back(uint8_t(n));
    b->insert(b->end(), z.begin() + long(at), z.begin() + long(at + n));
  }
  b->push_back(0);
}

Bytes gif_header(uint32_t w, uint32_t h) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  le16(&b, w);
  le16(&b, h);
  b.push_back(0xF7);  // a global table of 256 entries
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < 256; ++i) {
    b.push_back(uint8_t(i));
    b.push_back(uint8_t((i * 7) & 0xFF));
    b.push_back(uint8_t(255 - i));
  }
  return b;
}

// A photograph-like still: smooth bands with a little noise.
Bytes still_gif(uint32_t w, uint32_t h) {
  std::mt19937 rng(1);
  Bytes px(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[size_t{y} * w + x] = uint8_t((x / 8 + y / 6 + (rng() % 3)) & 0xFF);
  Bytes b = gif_header(w, h);
  gif_image(&b, 0, 0, w, h, px);
  b.push_back(0x3B);
  return b;
}

// An animation: a full first frame, then a 160 x 120 block that moves, with
// transparent holes, kept on the screen (disposal 1).
Bytes animation_gif(uint32_t w, uint32_t h, int frames) {
  Bytes b = gif_header(w, h);
  const uint8_t loop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  b.insert(b.end(), loop, loop + sizeof loop);
  Bytes first(size_t{w} * h);
  for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t((i % w) / 5 + (i / w) / 5);
  gif_image(&b, 0, 0, w, h, first);
  for (int f = 1; f < frames; ++f) {
    const uint32_t bw = 160, bh = 120;
    const uint32_t left = (f * 13) % (w - bw), top = (f * 7) % (h - bh);
    Bytes px(size_t{bw} * bh);
    for (uint32_t y = 0; y < bh; ++y)
      for (uint32_t x = 0; x < bw; ++x) px[size_t{y} * bw + x] = ((x / 10 + y / 10) % 5 == 0) ? 0 : uint8_t(f + x / 4);
    const uint8_t gce[] = {0x21, 0xF9, 4, (1 << 2) | 1, 4, 0, 0, 0};
    b.insert(b.end(), gce, gce + sizeof gce);
    gif_image(&b, left, top, bw, bh, px);
  }
  b.push_back(0x3B);
  return b;
}

int count_frames(void* c, const FilmImage* image, int, const FilmImage*, const uint32_t*) {
  auto* n = static_cast<long*>(c);
  *n += image->pixels[0] + 1;
  return 1;
}
int go_on(void*, uint32_t, uint32_t, int) { return 1; }

long qt_read_all(const Bytes& data, const char* format) {
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, format);
  long n = 0;
  while (reader.canRead()) {
    const QImage im = reader.read();
    if (im.isNull()) break;
    n += im.constBits()[0] + 1;
  }
  return n;
}

void bench_gif(const char* what, const Bytes& gif, int runs) {
  long ours_n = 0, qt_n = 0;
  const double ours = best_ms(runs, [&] {
    ours_n = 0;
    if (!animfromgif(gif.data(), gif.size(), go_on, count_frames, &ours_n)) std::abort();
  });
  const double qt = best_ms(runs, [&] { qt_n = qt_read_all(gif, "gif"); });
  report(what, ours, qt, "QImageReader");
  const double film = best_ms(runs, [&] {
    Film* f = film_from_picture(gif.data(), gif.size(), nullptr);
    if (!f) std::abort();
    film_free(&f);
  });
  std::printf("%-44s ours %9.1f ms   (reading and compressing every frame)\n", "  the same into a film", film);
}

// ---- JPEG files -------------------------------------------------------------------

Bytes jpeg_of(const QImage& image, bool progressive) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(90);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) std::abort();
  return Bytes(bytes.begin(), bytes.end());
}

QImage photo(int w, int h) {
  QImage im(w, h, QImage::Format_RGB32);
  std::mt19937 rng(2);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(im.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 255 / w + int(rng() % 9)) & 0xFF, (y * 255 / h) & 0xFF, ((x ^ y) / 16) & 0xFF);
  }
  return im;
}

void bench_jpeg(const char* what, const Bytes& jpeg, int runs) {
  const double ours = best_ms(runs, [&] {
    FlexAnchor bmp;
    long size = 0;
    if (jpeg_to_bmp(jpeg.data(), jpeg.size(), &bmp, &size) || bmp.empty()) std::abort();
    flex_free(&bmp).ignore();
  });
  const double qt = best_ms(runs, [&] { qt_read_all(jpeg, "jpeg"); });
  report(what, ours, qt, "QImageReader");
}

// ---- The coders --------------------------------------------------------------------

void bench_coders(int runs) {
  const uint32_t w = 1920, h = 1080;
  std::mt19937 rng(3);
  Bytes plane(size_t{w} * h);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(((i % w) / 8 + (i / w) / 6 + (rng() % 3)) & 0xFF);

  uint8_t* block = nullptr;
  size_t length = 0;
  const double ours_c = best_ms(runs, [&] {
    std::free(block);
    if (!frame_compress(plane.data(), plane.size(), &block, &length)) std::abort();
  });
  long zlen = 0;
  if (lzw_compress(plane.data(), long(plane.size()), nullptr, 0, nullptr, &zlen)) std::abort();
  Bytes z(size_t(zlen) + 16);
  const double peer_c = best_ms(runs, [&] {
    if (lzw_compress(plane.data(), long(plane.size()), z.data(), long(z.size()), nullptr, &zlen)) std::abort();
  });
  report("compress a 1920 x 1080 plane", ours_c, peer_c, "host lzw_compress");

  Bytes back(plane.size());
  const double ours_d = best_ms(runs, [&] {
    if (!frame_expand(block, length, back.size(), back.data())) std::abort();
  });
  long n = 0;
  const double peer_d = best_ms(runs, [&] {
    if (lzw_decompress(z.data(), zlen, back.data(), long(back.size()), nullptr, &n)) std::abort();
  });
  report("expand it again", ours_d, peer_d, "host lzw_decompress");
  std::printf("%-44s ours %9zu bytes  host lzw %9ld bytes\n", "  compressed sizes", length, zlen);
  std::free(block);
}

}  // namespace

// picture_bench [RUNS [gif|jpeg|lzw]]: every step, or one kind.
int main(int argc, char** argv) {
  // Both sides allocate large images each run: keep freed memory in the heap,
  // so that what is timed is the reading, not the system's page faults.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string only = argc > 2 ? argv[2] : "";
  std::printf("Pictures: best of %d runs\n", runs);
  if (only.empty() || only == "gif") {
    bench_gif("GIF still 1920 x 1080", still_gif(1920, 1080), runs);
    bench_gif("GIF animation 200 frames of 640 x 480", animation_gif(640, 480, 200), runs);
  }
  if (only.empty() || only == "jpeg") {
    const QImage big = photo(4000, 3000);
    bench_jpeg("JPEG 4000 x 3000 baseline", jpeg_of(big, false), runs);
    bench_jpeg("JPEG 4000 x 3000 progressive", jpeg_of(big, true), runs);
    bench_jpeg("JPEG 4000 x 3000 grey", jpeg_of(big.convertToFormat(QImage::Format_Grayscale8), false), runs);
  }
  if (only.empty() || only == "lzw") bench_coders(runs);
  return 0;
}
