// Drawing: a Draw picture of 5,000 paths and 2,000 texts drawn into a
// 1920 x 1080 image, upright and turned 30 degrees, against Qt's SVG
// renderer drawing the same picture written as SVG (parsed once); and
// 10,000 plots of 64 masked 32 x 32 sprites of 8 bits a pixel, with the
// conversions cached and made afresh, against Qt's BMP reader and QPainter.
//
// Each step runs once untimed, then a few times; the best time counts.
// Prints ours, the peer's and ours / peer's (1.0 or less: as fast or faster).
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/base/bytes.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_buffer.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/images/sprite_area.h"
#include "render/images/sprite_dib.h"
#include "render/images/sprites.h"

namespace {

// The step runs runs + 1 times in all, so it must be repeatable and leave the state it needs for
// its next call. The minimum is kept because interruptions by other work can only lengthen a run.
// With runs at 0 the starting 1e300 comes back.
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
  std::printf("%-40s ours %9.1f ms   %-22s %9.1f ms   ratio %.2f\n", what, ours, peer_name, peer, ours / peer);
}

constexpr int kWidth = 1920, kHeight = 1080;
// The full width is 1920 * 512 = 983,040 units, well inside int32_t.
constexpr int32_t kPx = 512;  // Draw units a pixel

// Red sits in bits 8 to 15, green in 16 to 23 and blue in 24 to 31; the low byte is ignored. For
// example 0x11223300 gives "#332211". The buffer holds exactly the hash, six digits and the
// terminator.
std::string hex_colour(uint32_t word) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", (word >> 8) & 0xFF, (word >> 16) & 0xFF, word >> 24);
  return s;
}

// The picture, as a Draw file and as SVG (y down, pixels).
void make_picture(std::vector<uint8_t>* draw_file, std::string* svg) {
  // The fixed seed gives the same picture on every run, so timings can be compared. Adding or
  // reordering draws from rng changes everything after them.
  std::mt19937 rng(27);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  DrawBuffer* b = nullptr;
  drawfile_buffer_new(&b).ignore();
  drawfile_create(b, "bench").ignore();
  uint32_t font = 0;
  // The number stored in font is what each text object later carries as its style.
  drawexport_font_index(&b->fonts, "Homerton.Medium", &font).ignore();
  drawexport_write_font_table(b).ignore();
  *svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1920' height='1080' viewBox='0 0 1920 1080'>\n";
  for (int i = 0; i < 5000; ++i) {
    // x + w reaches at most 1859 + 59 = 1918 and y + h at most 1019 + 59 = 1078, so the corners
    // stay inside the image.
    const int x = pick(kWidth - 60), y = pick(kHeight - 60), w = 10 + pick(50), h = 10 + pick(50);
    const uint32_t fill = (rng() & 0xFFFFFF00u), outline = (rng() & 0xFFFFFF00u);
    const int32_t width = (1 + pick(3)) * kPx;
    // Paths 0, 3, 6 and so on get a curved corner; the rest are plain rectangles.
    const bool curve = i % 3 == 0;
    uint32_t path;
    drawfile_start_path(b, &path, fill, outline, width, 1).ignore();  // round joins
    auto dx = [](int px) { return px * kPx; };
    // Draw's y runs upwards, so a pixel row counted from the top is flipped: row 0 becomes 1080 *
    // 512 = 552,960.
    auto dy = [](int py) { return (kHeight - py) * kPx; };
    drawfile_path_move(b, dx(x), dy(y)).ignore();
    drawfile_path_line(b, dx(x + w), dy(y)).ignore();
    if (curve)
      drawfile_path_bezier(b, dx(x + w + 10), dy(y + h / 2), dx(x + w), dy(y + h), dx(x + w / 2), dy(y + h)).ignore();
    else
      drawfile_path_line(b, dx(x + w), dy(y + h)).ignore();
    drawfile_path_line(b, dx(x), dy(y + h)).ignore();
    drawfile_close_path_object(b, path).ignore();
    // At most twelve numbers of up to four digits go in, so 200 bytes are ample.
    char d[200];
    if (curve)
      std::snprintf(d, sizeof d, "M%d %d L%d %d C%d %d %d %d %d %d L%d %d Z", x, y, x + w, y, x + w + 10, y + h / 2,
                    x + w, y + h, x + w / 2, y + h, x, y + h);
    else
      std::snprintf(d, sizeof d, "M%d %d L%d %d L%d %d L%d %d Z", x, y, x + w, y, x + w, y + h, x, y + h);
    *svg += "<path d='" + std::string(d) + "' fill='" + hex_colour(fill) + "' stroke='" + hex_colour(outline) +
            "' stroke-width='" + std::to_string(width / kPx) + "' stroke-linejoin='round'/>\n";
  }
  for (int i = 0; i < 2000; ++i) {
    const int x = pick(kWidth - 100), y = 20 + pick(kHeight - 20), size = 8 + pick(16);
    DrawTextLook look;
    look.style = font;
    // Sizes are in 1/640 point: 16 pixels gives 16 * 640 * 3 / 4 = 7680, which is 12 points.
    // Multiplying before dividing keeps the integer result exact.
    look.xsize = look.ysize = size * 640 * 3 / 4;  // points: 0.75 of the pixel size at 96 dpi
    look.x = x * kPx;
    look.y = (kHeight - y) * kPx;
    look.colour = rng() & 0xFFFFFF00u;
    const std::string text = "Text number " + std::to_string(i);
    drawfile_add_text(b, look, text).ignore();
    *svg += "<text x='" + std::to_string(x) + "' y='" + std::to_string(y) + "' font-family='Nimbus Sans' font-size='" +
            std::to_string(size) + "' fill='" + hex_colour(look.colour) + "'>" + text + "</text>\n";
  }
  *svg += "</svg>\n";
  // This points into the buffer's own storage, so the bytes in use must be copied out before
  // drawfile_free.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(b->data.bytes());
  draw_file->assign(data, data + b->used);
  drawfile_free(b, Err()).ignore();
  DrawBox box;
  // Preparation is done once here on the copied bytes, so the timed draws don't include it.
  draw_prepare_picture(draw_file->data(), static_cast<uint32_t>(draw_file->size()), &box);
}

void pictures() {
  std::vector<uint8_t> file;
  std::string svg;
  make_picture(&file, &svg);
  auto image = image_surface_create(kWidth, kHeight);
  output_set_screen(image->device());
  // With two screen units to a pixel, 2158 corresponds to the bottom pixel row, 1079.
  output_set_origin(0, 2 * kHeight - 2);
  QSvgRenderer peer(QByteArray::fromStdString(svg));
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (double degrees : {0.0, 30.0}) {
    const double r = degrees * 3.14159265358979 / 180;
    DrawTransform t;
    // A rotation matrix: 0 degrees gives the identity, and 30 degrees gives a = d = 0.866, b =
    // 0.5, c = -0.5, an anticlockwise turn with y running up.
    t.a = std::cos(r), t.b = std::sin(r), t.c = -t.b, t.d = t.a;
    const double ours = best_ms(3, [&] {
      // Both sides clear to white inside the timed step, so each pays for the background and no
      // run draws over the last one's picture.
      image->device()->fill_rect({0, 0, kWidth, kHeight}, 0xFFFFFF);
      draw_render(file.data(), static_cast<uint32_t>(file.size()), 0, 0, t, nullptr).ignore();
    });
    const double theirs = best_ms(3, [&] {
      target.fill(Qt::white);
      // The painter's destructor ends painting on target before the step returns, so that work is
      // timed too.
      QPainter p(&target);
      p.setRenderHint(QPainter::Antialiasing, false);
      // The same turn about the bottom-left corner, y running down.
      p.translate(0, kHeight);
      // Qt's positive angles turn clockwise on screen, hence the minus sign.
      p.rotate(-degrees);
      p.translate(0, -kHeight);
      peer.render(&p);
    });
    report(degrees == 0 ? "5,000 paths and 2,000 texts, upright" : "the same turned 30 degrees", ours, theirs,
           "QSvgRenderer");
    // QB_BENCH_PICTURES=DIR keeps both pictures for people to compare.
    if (const char* dir = std::getenv("QB_BENCH_PICTURES")) {
      const std::string stem = std::string(dir) + (degrees == 0 ? "/upright" : "/turned");
      image->save_png((stem + "_ours.png").c_str());
      target.save(QString::fromStdString(stem + "_svg.png"));
    }
  }
  // The device belongs to image, which is destroyed on return, so the output must let go of it
  // first.
  output_set_screen(nullptr);
}

void sprites() {
  // 64 masked 32 x 32 sprites of 8 bits a pixel (mode 28, no palette).
  std::vector<uint8_t> area(16);
  for (int n = 0; n < 64; ++n) {
    // One sprite is a 44-byte header, 1024 bytes of pixels and 1024 of mask, 2092 in all. Zero
    // filling also pads the name and leaves the first-bit word at offset 24 as 0.
    std::vector<uint8_t> s(44 + 2 * 32 * 32, 0);
    put_le32(&s[0], static_cast<uint32_t>(s.size()));
    std::snprintf(reinterpret_cast<char*>(&s[4]), 12, "s%d", n);
    // Width in words less one: 8 words of 4 bytes make 32 pixels. The height below is likewise
    // stored less one, and 31 at offset 28 is the last bit used in a row's final word.
    put_le32(&s[16], 7);
    put_le32(&s[20], 31);
    put_le32(&s[28], 31);
    put_le32(&s[32], 44);
    put_le32(&s[36], 44 + 1024);
    put_le32(&s[40], 28);
    for (int i = 0; i < 1024; ++i) {
      s[44 + i] = static_cast<uint8_t>(i * 7 + n);
      const int x = i % 32 - 16, y = i / 32 - 16;
      // The mask is a disc of radius 16 about pixel (16, 16): the corner i = 0 gives 256 + 256 =
      // 512 and is masked out, while the centre i = 528 gives 0 and is solid.
      s[44 + 1024 + i] = x * x + y * y < 256 ? 0xFF : 0;
    }
    area.insert(area.end(), s.begin(), s.end());
  }
  // The area header is filled in last because its size and free offset need the final length, 16 +
  // 64 * 2092 = 133,904.
  put_le32(&area[0], static_cast<uint32_t>(area.size()));
  put_le32(&area[4], 64);
  put_le32(&area[8], 16);
  put_le32(&area[12], static_cast<uint32_t>(area.size()));
  // The peer's images: our conversions as BMP files.
  std::vector<QByteArray> bmps;
  for (int n = 0; n < 64; ++n) {
    // Equal sprite sizes allow direct indexing: sprite 1 starts at 16 + 2092 = 2108.
    const uint8_t* s = area.data() + 16 + size_t(n) * (44 + 2048);
    SpriteInfo info;
    sprite_check(s, 44 + 2048, &info);
    std::unique_ptr<SpriteDib> dib;
    sprite_to_dib(s, info, false, &dib).ignore();
    // QByteArray copies the bytes, so the converted sprite can be freed at the end of each pass.
    bmps.emplace_back(reinterpret_cast<const char*>(dib->bmp.data()), static_cast<int>(dib->bmp.size()));
  }
  auto image = image_surface_create(kWidth, kHeight);
  output_set_screen(image->device());
  output_set_origin(0, 2 * kHeight - 2);
  // Names are made beforehand so that formatting them stays out of the timed plots.
  char names[64][8];
  for (int n = 0; n < 64; ++n) std::snprintf(names[n], sizeof names[n], "s%d", n);
  auto ours = [&] {
    for (int i = 0; i < 10000; ++i)
      sprite_plot_scaled({area.data(), names[i % 64], nullptr, area.size()}, (i * 37) % 3800, (i * 53) % 2100, false)
          .ignore();
  };
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  std::vector<QImage> decoded;
  for (const QByteArray& b : bmps) decoded.push_back(QImage::fromData(b, "BMP"));
  // This must be timed before the area is added to the cache below; otherwise both measurements
  // would be of cached plots.
  const double uncached = best_ms(3, ours);
  sprite_cache_add_resident(area.data());
  const double cached = best_ms(3, ours);
  const double peer_cached = best_ms(3, [&] {
    QPainter p(&target);
    // Halving turns screen units into pixels, giving x from 0 to 1899 and y from 0 to 1049.
    for (int i = 0; i < 10000; ++i) p.drawImage((i * 37) % 3800 / 2, (i * 53) % 2100 / 2, decoded[size_t(i % 64)]);
  });
  const double peer_uncached = best_ms(3, [&] {
    QPainter p(&target);
    for (int i = 0; i < 10000; ++i)
      p.drawImage((i * 37) % 3800 / 2, (i * 53) % 2100 / 2, QImage::fromData(bmps[size_t(i % 64)], "BMP"));
  });
  report("10,000 sprite plots, cached", cached, peer_cached, "QPainter::drawImage");
  report("10,000 sprite plots, converted each time", uncached, peer_uncached, "QImage BMP + drawImage");
  output_set_screen(nullptr);
}

}  // namespace

int main() {
  // The final 0 keeps a platform already chosen in the environment; otherwise Qt runs without a
  // display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  render_install_desktop_services();
  pictures();
  sprites();
  return 0;
}
