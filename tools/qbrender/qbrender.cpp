// qbrender: checks and draws Draw files, sprite files and the frame
// borders offscreen, for people to look at.
//
//   qbrender check FILE                 the Draw file checker's findings, one a
//                                       line; exit 1 when it found any
//   qbrender draw FILE OUT.png [--scale S] [--rotate D]
//                                       the picture drawn (through the quiet
//                                       gate), scaled and turned D degrees
//   qbrender shapes OUT.png [--scale S] [--rotate D]
//                                       the sheet of every chart shape and
//                                       bar chart kind, drawn as by `draw`
//   qbrender sprites FILE DIR           every sprite of a sprite file as
//                                       DIR/NAME.png, four times its size
//   qbrender borders DIR                each frame border round a box as
//                                       DIR/BORDERn.png, and all of them at
//                                       50, 100 and 200 % in DIR/borders.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/bytes.h"
#include "platform/image_surface.h"
#include "render/borders.h"
#include "render/chart_sheet.h"
#include "render/desktop_services.h"
#include "render/draw_render.h"
#include "render/drawcheck.h"
#include "render/drawfile_buffer.h"
#include "render/drawfile_prepare.h"
#include "render/sprite_area.h"
#include "render/sprites.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "qbrender: %s\n", what.c_str());
  return 1;
}

bool read_file(const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::unique_ptr<ImageSurface> white_image(int32_t w, int32_t h) {
  auto image = image_surface_create(w, h);
  if (image) {
    output_set_screen(image->device());
    output_set_origin(0, 2 * h - 2);  // device pixel (0, 0) is OS (0, top)
  }
  return image;
}

int check(const char* path) {
  std::vector<uint8_t> file;
  if (!read_file(path, &file)) return fail(std::string("cannot read ") + path);
  if (file.size() > 0x7FFFFFFF) return fail("the file is too large");
  int found = 0;
  const int status = drawcheck_walk(
      file.data(), static_cast<uint32_t>(file.size()),
      [&](const DrawProblem& p) {
        ++found;
        std::printf("%s: %s\n", p.severity == kDrawCheckFatal ? "fatal" : "warning", drawcheck_message(p).c_str());
      },
      false);
  if (status == 0) std::printf("%s: no problem found\n", path);
  return found ? 1 : 0;
}

// Reads --scale and --rotate from argv[first] on; 0, or 1 when refused.
int draw_options(int argc, char** argv, int first, double* scale, double* degrees) {
  *scale = 1;
  *degrees = 0;
  for (int i = first; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--scale") == 0)
      *scale = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rotate") == 0)
      *degrees = std::atof(argv[i + 1]);
    else
      return fail(std::string("unknown option ") + argv[i]);
  }
  if (!(*scale > 0 && *scale <= 64)) return fail("the scale must be above 0 and at most 64");
  return 0;
}

// Prepares the Draw data (boxes through the quiet gate) and draws it,
// scaled and turned, into a white image just large enough, saved as a PNG.
int draw_to_png(std::vector<uint8_t>& file, const char* out, double scale, double degrees) {
  DrawBox box;
  if (file.size() > 0x7FFFFFFF || !draw_prepare_picture(file.data(), static_cast<uint32_t>(file.size()), &box))
    return fail("the file is not a Draw file that can be drawn (qbrender check tells why)");
  const double r = degrees * 3.14159265358979 / 180;
  DrawTransform t;
  t.a = scale * std::cos(r);
  t.b = scale * std::sin(r);
  t.c = -t.b;
  t.d = t.a;
  const DrawBox moved = draw_box_through(box, t);
  const int64_t w = (int64_t{moved.x1} - moved.x0) / 512 + 17, h = (int64_t{moved.y1} - moved.y0) / 512 + 17;
  if (w > 16384 || h > 16384) return fail("the picture is too large to draw");
  t.e = -moved.x0 + 8 * 512;
  t.f = -moved.y0 + 8 * 512;
  auto image = white_image(static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (!image) return fail("cannot make the image");
  if (Err e = draw_render(file.data(), static_cast<uint32_t>(file.size()), 0, 0, t, nullptr)) return fail(e.text());
  return image->save_png(out) ? 0 : fail(std::string("cannot write ") + out);
}

int draw_command(int argc, char** argv) {
  if (argc < 4) return fail("usage: qbrender draw FILE OUT.png [--scale S] [--rotate D]");
  double scale, degrees;
  if (int status = draw_options(argc, argv, 4, &scale, &degrees)) return status;
  std::vector<uint8_t> file;
  if (!read_file(argv[2], &file)) return fail(std::string("cannot read ") + argv[2]);
  return draw_to_png(file, argv[3], scale, degrees);
}

// Builds the chart sheet in a new Draw buffer and draws it as `draw` would.
int shapes_command(int argc, char** argv) {
  double scale, degrees;
  if (int status = draw_options(argc, argv, 3, &scale, &degrees)) return status;
  DrawBuffer* buffer = nullptr;
  Err e = drawfile_buffer_new(&buffer);
  if (e) return fail(e.text());
  e = drawfile_create(buffer, "Quillbase");
  if (!e) e = chart_sheet_draw(buffer);
  std::vector<uint8_t> file;
  if (!e) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer->data.bytes());
    file.assign(bytes, bytes + buffer->used);
  }
  e = drawfile_free(buffer, e);
  if (e) return fail(e.text());
  return draw_to_png(file, argv[2], scale, degrees);
}

int sprites(const char* path, const char* dir) {
  std::vector<uint8_t> file;
  if (!read_file(path, &file)) return fail(std::string("cannot read ") + path);
  // A sprite file is a sprite area without its size word.
  std::vector<uint8_t> area(4);
  put_le32(area.data(), static_cast<uint32_t>(file.size() + 4));
  area.insert(area.end(), file.begin(), file.end());
  if (area.size() < 16) return fail("not a sprite file");
  uint64_t at = get_le32(&area[8]);
  const uint64_t end = std::min<uint64_t>(get_le32(&area[12]), area.size());
  int written = 0;
  for (uint32_t i = 0; i < get_le32(&area[4]) && at + 44 <= end; ++i) {
    const uint8_t* s = &area[at];
    const size_t room = end - at;
    char name[13];
    sprite_name(s, room, name);
    SpriteInfo info;
    if (!sprite_check(s, room, &info)) {
      std::fprintf(stderr, "qbrender: %s\n", sprite_damaged(s, room).text());
      break;
    }
    auto image = white_image(info.width * 4 * (1 << info.xeig) / 2 + 8, info.height * 4 * (1 << info.yeig) / 2 + 8);
    const int32_t times4[4] = {4, 4, 1, 1};
    if (Err e = sprite_plot_scaled({area.data(), name, nullptr, area.size()}, kSpritePlotMasked, 8, 8, times4))
      return fail(e.text());
    const std::string out = std::string(dir) + "/" + name + ".png";
    if (!image->save_png(out.c_str())) return fail("cannot write " + out);
    ++written;
    at += info.size;
  }
  std::printf("%d sprites written\n", written);
  return 0;
}

int borders(const char* dir) {
  const int n = border_count();
  if (n == 0) return fail("no border list");
  for (int i = 0; i < n; ++i) {
    auto image = white_image(240, 180);
    BorderDesc d;
    d.border = border_at(i);
    const DrawBox box{50 * 512, 50 * 512, 190 * 512, 130 * 512};
    if (Err e = border_draw_path(nullptr, box, d, 0, 1.0, nullptr)) return fail(e.text());
    const std::string out = std::string(dir) + "/" + border_resource(d.border) + ".png";
    if (!image->save_png(out.c_str())) return fail("cannot write " + out);
  }
  // One sheet: a row for each scale.
  const double scales[3] = {0.5, 1.0, 2.0};
  auto sheet = white_image(n * 150 + 20, 3 * 130);
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < n; ++i) {
      BorderDesc d;
      d.border = border_at(i);
      const int32_t x0 = (i * 150 + 35) * 512, y0 = ((2 - row) * 130 + 35) * 512;
      const DrawBox box{x0, y0, x0 + 100 * 512, y0 + 60 * 512};
      if (Err e = border_draw_path(nullptr, box, d, 0, scales[row], nullptr)) return fail(e.text());
    }
  const std::string out = std::string(dir) + "/borders.png";
  if (!sheet->save_png(out.c_str())) return fail("cannot write " + out);
  std::printf("%d borders written\n", n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: qbrender check FILE\n"
                 "       qbrender draw FILE OUT.png [--scale S] [--rotate D]\n"
                 "       qbrender shapes OUT.png [--scale S] [--rotate D]\n"
                 "       qbrender sprites FILE DIR\n"
                 "       qbrender borders DIR\n");
    return 2;
  }
  render_install_desktop_services();
  const std::string command = argv[1];
  if (command == "check") return check(argv[2]);
  if (command == "draw") return draw_command(argc, argv);
  if (command == "shapes") return shapes_command(argc, argv);
  if (command == "sprites" && argc >= 4) return sprites(argv[2], argv[3]);
  if (command == "borders") return borders(argv[2]);
  return fail("unknown command " + command);
}
