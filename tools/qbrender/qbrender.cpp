// qbrender: checks and draws Draw files, sprite files, films, the frame
// borders and the layouts of databases offscreen, for people to look at.
// Its commands are described in kQbrender below (`qbrender help COMMAND`).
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
#include "tools/common/tool_help.h"
#include "tools/common/tool_process.h"
#include "host/base/bytes.h"
#include "platform/image_surface.h"
#include "render/graphics/borders.h"
#include "render/drawfiles/chart_sheet.h"
#include "render/graphics/desktop_services.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_buffer.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/films/film_file.h"
#include "render/films/film_player.h"
#include "render/images/sprite_area.h"
#include "render/images/sprites.h"
#include "platform/qt/window_system_qt.h"

namespace {

// Gives 1 so that a command can end with return fail(...); main returns it as the exit status.
int fail(const std::string& what) {
  std::fprintf(stderr, "qbrender: %s\n", what.c_str());
  return 1;
}

// False only when the file cannot be opened. An empty file gives true and an empty vector, so
// callers test the size before they look at any bytes.
bool read_file(const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Makes an image and directs all drawing that follows into it, until the next call puts another
// image in its place. Draw and save one image before asking for the next. The result is null when
// no image could be made, and the screen is then left as it was.
std::unique_ptr<ImageSurface> white_image(int32_t w, int32_t h) {
  auto image = image_surface_create(w, h);
  if (image) {
    output_set_screen(image->device());
    output_set_origin(0, 2 * h - 2);  // device pixel (0, 0) is OS (0, top)
  }
  return image;
}

// Prints each finding as the walk meets it. Warnings count as well as fatal problems, so either
// kind makes the exit status 1.
int check(const char* path) {
  std::vector<uint8_t> file;
  if (!read_file(path, &file)) return fail(std::string("cannot read ") + path);
  // The limit keeps the size within 31 bits, so the cast to uint32_t below loses nothing.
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

// Draws a Draw file (through the quiet gate) scaled and turned into a PNG
// just large enough for it.
int draw_png(std::vector<uint8_t>* file, double scale, double degrees, const char* out) {
  // The box comes from draw_prepare_picture, which must accept the bytes before draw_render is
  // given them.
  DrawBox box;
  if (file->size() > 0x7FFFFFFF || !draw_prepare_picture(file->data(), static_cast<uint32_t>(file->size()), &box))
    return fail("the file is not a Draw file that can be drawn (qbrender check tells why)");
  // A positive angle turns anticlockwise, as y grows upwards: at 90 degrees a and d are about 0, b
  // is scale and c is -scale, so a point on the x axis moves to the y axis.
  const double r = degrees * 3.14159265358979 / 180;
  DrawTransform t;
  t.a = scale * std::cos(r);
  t.b = scale * std::sin(r);
  t.c = -t.b;
  t.d = t.a;
  const DrawBox moved = draw_box_through(box, t);
  // A pixel is 512 Draw units. The 17 is a margin of 8 pixels on either side and one more for the
  // part lost in the division: a box 51400 units wide gives 100 + 17 = 117. The subtraction is
  // done in 64 bits because the edges of a large picture can lie further apart than int32_t holds.
  const int64_t w = (int64_t{moved.x1} - moved.x0) / 512 + 17, h = (int64_t{moved.y1} - moved.y0) / 512 + 17;
  if (w > 16384 || h > 16384) return fail("the picture is too large to draw");
  // Set only after the turned box has been measured: this shift brings its lower left corner to 8
  // pixels from the image's edges, wherever the picture lay before.
  t.e = -moved.x0 + 8 * 512;
  t.f = -moved.y0 + 8 * 512;
  auto image = white_image(static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (!image) return fail("cannot make the image");
  if (Err e = draw_render(file->data(), static_cast<uint32_t>(file->size()), 0, 0, t, nullptr)) return fail(e.text());
  return image->save_png(out) ? 0 : fail(std::string("cannot write ") + out);
}

// argv[2] is the file and argv[3] the PNG; options follow as pairs of name and value, hence the
// step of 2.
int draw_command(int argc, char** argv) {
  double scale = 1, degrees = 0;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--scale") == 0)
      scale = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rotate") == 0)
      degrees = std::atof(argv[i + 1]);
    else
      return fail(std::string("unknown option ") + argv[i]);
  }
  // The negated test also refuses NaN, and text that atof reads as 0.
  if (!(scale > 0 && scale <= 64)) return fail("the scale must be above 0 and at most 64");
  std::vector<uint8_t> file;
  if (!read_file(argv[2], &file)) return fail(std::string("cannot read ") + argv[2]);
  return draw_png(&file, scale, degrees, argv[3]);
}

// The chart sheet: every shape and each kind of bar chart.
int shapes(const char* out) {
  DrawBuffer* b = nullptr;
  if (Err e = drawfile_buffer_new(&b)) return fail(e.text());
  Err e = drawfile_create(b, "qbrender");
  if (!e) e = chart_sheet_draw(b);
  std::vector<uint8_t> file;
  // Only the first b->used bytes of the buffer are the Draw file. They are copied out because the
  // buffer is freed next, on success and on failure alike, before e is looked at.
  if (!e) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(b->data.bytes());
    file.assign(data, data + b->used);
  }
  drawfile_free(b, Err()).ignore();
  if (e) return fail(e.text());
  return draw_png(&file, 1, 0, out);
}

// Walks the sprites of a file in order and writes each as a PNG named after it. A damaged sprite
// ends the walk, as its size is what leads to the next; the images written before it stay.
int sprites(const char* path, const char* dir) {
  std::vector<uint8_t> file;
  if (!read_file(path, &file)) return fail(std::string("cannot read ") + path);
  // A sprite file is a sprite area without its size word.
  std::vector<uint8_t> area(4);
  // The offsets in a sprite file count from the missing size word, so with the word put back they
  // can be used as indexes into area. The size includes its own 4 bytes: a file of 100 bytes gives
  // 104.
  put_le32(area.data(), static_cast<uint32_t>(file.size() + 4));
  area.insert(area.end(), file.begin(), file.end());
  // The area header is four words: size, number of sprites, offset of the first sprite and offset
  // of the free space. The reads below need all 16 bytes.
  if (area.size() < 16) return fail("not a sprite file");
  uint64_t at = get_le32(&area[8]);
  // The end offset comes from the file, so it is capped at the bytes really held.
  const uint64_t end = std::min<uint64_t>(get_le32(&area[12]), area.size());
  int written = 0;
  // A sprite header takes 44 bytes, and must fit before the end whatever the count claims. at is
  // 64 bits wide, so adding to it cannot wrap round to a small number.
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
    // Four times the size in OS units, halved into pixels, plus 8 for a margin of 4 pixels on each
    // side, which matches the 8 OS units at which the sprite is plotted. A sprite 20 pixels wide
    // with xeig 1 gives 20 * 4 * 2 / 2 + 8 = 88.
    auto image = white_image(info.width * 4 * (1 << info.xeig) / 2 + 8, info.height * 4 * (1 << info.yeig) / 2 + 8);
    // Multipliers for x and y, then their divisors: 4/1 both ways.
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

// Draws each border on an image of its own, then all of them on one sheet. The sheet is made only
// after the single images are finished, because white_image redirects the drawing.
int borders(const char* dir) {
  const int n = border_count();
  if (n == 0) return fail("no border list");
  for (int i = 0; i < n; ++i) {
    auto image = white_image(240, 180);
    BorderDesc d;
    d.border = border_at(i);
    // Multiplying by 512 lets the box be given in pixels: 140 by 80, with 50 pixels free on every
    // side of the 240 by 180 image for the border to spread into.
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
      // Cells are 150 by 130 pixels. y grows upwards, so 2 - row puts the smallest scale at the
      // top: border 1 in row 0 starts at x = 185 and y = 295 pixels.
      const int32_t x0 = (i * 150 + 35) * 512, y0 = ((2 - row) * 130 + 35) * 512;
      const DrawBox box{x0, y0, x0 + 100 * 512, y0 + 60 * 512};
      if (Err e = border_draw_path(nullptr, box, d, 0, scales[row], nullptr)) return fail(e.text());
    }
  const std::string out = std::string(dir) + "/borders.png";
  if (!sheet->save_png(out.c_str())) return fail("cannot write " + out);
  std::printf("%d borders written\n", n);
  return 0;
}

// Plays each frame once, in order, and writes it as the player left it,
// stretched over the film's box.
int film(const char* path, const char* dir) {
  std::vector<uint8_t> file;
  if (!read_file(path, &file)) return fail(std::string("cannot read ") + path);
  // The kind is told from the first bytes of the file, not from its name; a file with none of
  // these marks is taken as a plain film.
  int type = kFiletypeFilm;
  if (file.size() >= 3 && std::memcmp(file.data(), "GIF", 3) == 0) type = kFiletypeGif;
  for (const char* tag : {"ACEF", "RATE", "FADE", "PALE"})
    if (file.size() >= 4 && std::memcmp(file.data(), tag, 4) == 0) type = kFiletypeChunkedFilm;
  const int64_t end = static_cast<int64_t>(file.size());
  FlexAnchor block;
  int32_t box[4];
  int written = 0;
  // From here every failure goes into e and leaves the loop by break or by its condition, so that
  // the block is released below on all paths.
  Err e = film_get_size(type, file.data(), 0, end, &block, box);
  for (int32_t n = 1; !e; ++n) {
    // film_load takes the frame number by pointer, so it gets a copy and n stays the loop's own
    // count.
    int32_t command = n;
    uint32_t area_size = 0;
    if ((e = film_load(type, file.data(), 0, end, &command, &block, &area_size, nullptr, nullptr))) break;
    // The count is read from the block after the load, so the loop runs one pass past the last
    // frame: for 3 frames it ends at n = 4, with e clear and nothing written for that pass.
    if (n > film_frame_count(&block)) break;
    // Worked out afresh for each frame, since the load is given the block's anchor and may leave
    // the data at another address.
    const SpriteRef ref{reinterpret_cast<const uint8_t*>(block.bytes()) + film_area_offset(), "frame", nullptr,
                        area_size};
    SpriteSize size;
    if ((e = sprite_read_size(ref, &size))) break;
    // The box is in Draw units, 512 to a pixel: 163840 gives 320 pixels. At least 1 is kept, so a
    // tiny box still makes an image.
    const int32_t w = std::max(1, box[2] / 512), h = std::max(1, box[3] / 512);
    auto image = white_image(w, h);
    // Multipliers, then divisors: a frame with a size.width of 160 on a 320 pixel box is plotted
    // at 320/160, twice its width.
    const int32_t scale[4] = {w, h, size.width, size.height};  // the film's box, whatever its mode
    if ((e = sprite_plot_scaled(ref, kSpritePlotMasked, 0, 0, scale))) break;
    const std::string out = std::string(dir) + "/frame-" + std::to_string(n) + ".png";
    if (!image->save_png(out.c_str())) {
      e = Err::block(1, ("cannot write " + out).c_str());
      break;
    }
    ++written;
  }
  film_release(&block);
  flex_free(&block).ignore();
  if (e) return fail(e.text());
  std::printf("%d frames written\n", written);
  return 0;
}

}  // namespace

// Declared between the two unnamed namespaces on purpose: inside one it would name a separate
// function private to this file, and the call in main would not reach the definition.
int layout_command(int argc, char** argv);  // qbrender/layout_command.cpp

namespace {

// The text behind the help and the wrong-argument messages. main chooses the command by its own
// comparisons, so a new command needs an entry here and a branch there, and the ranges quoted here
// have to agree with the tests in draw_command and layout_command.
const ToolDescription kQbrender{
    "qbrender",
    "draws pictures, films, borders and layouts into PNG files",
    {
        {"check", "FILE", "check a Draw file",
         "Prints the Draw file checker's findings about FILE, one a line; exits 1\n"
         "when it found any.\n"},
        {"draw", "FILE OUT.png [OPTIONS]", "draw a Draw file into a PNG",
         "Draws the Draw file FILE into OUT.png.\n"
         "Options:\n"
         "  --scale S      the scale, above 0 and at most 64 (1 by default)\n"
         "  --rotate D     turned D degrees\n"},
        {"sprites", "FILE DIR", "draw every sprite of a sprite file",
         "Writes every sprite of the sprite file FILE as DIR/NAME.png, four times\n"
         "its size.\n"},
        {"borders", "DIR", "draw the frame borders",
         "Draws each frame border round a box as DIR/BORDERn.png, and all of\n"
         "them at 50, 100 and 200 per cent in DIR/borders.png.\n"},
        {"film", "FILE DIR", "draw each frame of a film or GIF",
         "Writes each frame of the film or animated GIF FILE, as the player shows\n"
         "it, as DIR/frame-N.png.\n"},
        {"shapes", "OUT.png", "draw every chart shape on one sheet",
         "Draws every chart shape and each kind of bar chart into OUT.png.\n"},
        {"layout", "FILE [LAYOUT] OUT.png [OPTIONS]", "draw a database's layout",
         "Paints a stored layout of the database FILE (the first one, or the one\n"
         "numbered LAYOUT) into OUT.png as its window shows it.\n"
         "Options:\n"
         "  --zoom N       at N per cent, 10 to 800 (100 by default)\n"
         "  --draw OUT.aff also writes the layout as a Draw file\n"
         "Example: qbrender layout contacts.qb1 contacts.png\n"},
    }};

}  // namespace

int main(int argc, char** argv) {
  tool_prepare_process();
  // A status of 0 or more ends the program here. A call without any command has to be answered at
  // this point, as argv[1] is read below before argc is tested.
  if (int status = tool_answer(kQbrender, argc, argv); status >= 0) return status;
  qt_window_system_install();  // it draws
  const std::string command = argv[1];
  // Every command names at least one file or folder; draw and film two.
  const bool two = command == "draw" || command == "sprites" || command == "film";
  // The count includes the program and the command, so 4 means two arguments after the command and
  // 3 means one. This makes sure of argv[2] and argv[3] for the calls below.
  if (argc < (two ? 4 : 3)) return tool_wrong_arguments(kQbrender, command.c_str());
  render_install_desktop_services();
  if (command == "check") return check(argv[2]);
  if (command == "draw") return draw_command(argc, argv);
  if (command == "sprites") return sprites(argv[2], argv[3]);
  if (command == "borders") return borders(argv[2]);
  if (command == "film") return film(argv[2], argv[3]);
  if (command == "shapes") return shapes(argv[2]);
  // Whatever matched no name above ends up here, so the branch of a new command must come before
  // this line.
  const int status = layout_command(argc, argv);
  // 2 is layout_command's sign for a wrong number of arguments and is turned into the usage
  // message; 0 and 1 go out as they are.
  return status == 2 ? tool_wrong_arguments(kQbrender, "layout") : status;
}
