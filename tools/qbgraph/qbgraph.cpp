// qbgraph: checks, rewrites and draws graph files.  Its commands are
// described in kQbgraph below (`qbgraph help COMMAND`).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_file.h"
#include "graphs/graph_objects.h"
#include "host/text/utf8.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "tools/common/tool_help.h"
#include "tools/common/tool_process.h"
#include "platform/qt/window_system_qt.h"

using namespace qb::graphs;

namespace {

// Prints the message to stderr and gives back 1, so that a caller can report and leave in one step
// with return fail(...); main passes that 1 on as the exit status.
int fail(const std::string& what) {
  std::fprintf(stderr, "qbgraph: %s\n", what.c_str());
  return 1;
}

// Fills g from the file and gives 0, or the 1 of fail. The stream is binary so that the bytes
// reach graph_text_from_file unaltered; that call turns them into the text graphfile_read parses
// and counts what it had to replace. Replaced characters only bring a warning: the load still
// succeeds.
int load(const char* path, GraphRecord* g) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + path);
  std::stringstream ss;
  ss << in.rdbuf();
  size_t replaced = 0;
  GraphDefaults defaults;
  if (Err e = graphfile_read(g, &defaults, 0, graph_text_from_file(ss.str(), &replaced)))
    return fail(std::string(path) + ": " + latin1_to_utf8(e.text()));
  if (replaced) std::fprintf(stderr, "qbgraph: %zu characters that Latin-1 cannot hold were read as '?'\n", replaced);
  return 0;
}

// Renders the chart held in file and saves it as a PNG. draw_prepare_picture has to accept the
// bytes before draw_render gets them, and its box goes unused because the image takes the size of
// the page, not of the chart.
int png(std::vector<uint8_t>* file, const char* out) {
  DrawBox box;
  if (!draw_prepare_picture(file->data(), static_cast<uint32_t>(file->size()), &box))
    return fail("the chart is not a Draw file that can be drawn");
  // The page at 1 pixel per 256 Draw units (one OS unit).
  const double scale = 2;
  // A pixel covers 512 Draw units at scale 1, so a page 512000 units wide gives 1000 * 2 + 1 =
  // 2001 pixels here; the extra one keeps the page's far edge inside the image.
  int32_t w = static_cast<int32_t>(kGraphPageWidth / 512 * scale) + 1,
          h = static_cast<int32_t>(kGraphPageHeight / 512 * scale) + 1;
  auto image = image_surface_create(w, h);
  if (!image) return fail("cannot make the image");
  output_set_screen(image->device());
  // OS units run upwards, two to a pixel, so the top pixel row lies at 2 * h - 2: for h = 100 that
  // is 198, and the bottom row is at 0.
  output_set_origin(0, 2 * h - 2);
  DrawTransform t;
  t.a = t.d = scale;
  if (Err e = draw_render(file->data(), static_cast<uint32_t>(file->size()), 0, 0, t, nullptr)) return fail(e.text());
  return image->save_png(out) ? 0 : fail(std::string("cannot write ") + out);
}

const ToolDescription kQbgraph{
    "qbgraph",
    "reads, rewrites and draws graph files (.gr1)",
    {
        {"check", "FILE", "read a graph file and sum it up",
         "Reads the graph file FILE and prints how many data sets, fields and\n"
         "cells it holds, or the error that stops it being read (exit 1).\n"},
        {"rewrite", "FILE [OUT]", "write a graph file out again",
         "Writes the graph file FILE as the program writes it: to OUT, or to\n"
         "standard output without OUT.\n"},
        {"draw", "FILE [OUT.png] [--objects]", "draw a graph into a PNG",
         "Draws the graph onto its page as printing does, into OUT.png; with\n"
         "--objects also lists the Draw objects of the chart.\n"
         "Example: qbgraph draw sales.gr1 sales.png\n"},
    }};

}  // namespace

int main(int argc, char** argv) {
  tool_prepare_process();
  // A status of 0 or more means that tool_answer has dealt with the call; a negative one lets the
  // command run.
  if (int status = tool_answer(kQbgraph, argc, argv); status >= 0) return status;
  qt_window_system_install();  // it draws
  if (argc < 3) return tool_wrong_arguments(kQbgraph, argv[1]);
  render_install_desktop_services();
  const std::string command = argv[1];
  GraphDefaults defaults;
  GraphRecord g(defaults);
  if (int r = load(argv[2], &g)) return r;
  if (command == "check") {
    size_t cells = 0;
    // The first row and the first column of a data set are left out of the count: 5 rows by 4
    // columns count as 4 * 3 = 12 cells.
    for (const auto& s : g.data_sets) cells += static_cast<size_t>(s->rows - 1) * (s->columns - 1);
    std::printf("%s: %zu data sets, %zu fields, %zu cells\n", argv[2], g.data_sets.size(), g.fields.size(), cells);
    return 0;
  }
  if (command == "rewrite") {
    std::string text = graph_text_to_file(graphfile_text(g, true));
    if (argc >= 4) {
      if (Err e = graph_save_file(g, argv[3])) return fail(e.text());
      return 0;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (command == "draw") {
    bool objects = false;
    const char* out = nullptr;
    // OUT and --objects may come in either order; of several file names the last one counts.
    for (int i = 3; i < argc; i++) {
      if (std::strcmp(argv[i], "--objects") == 0)
        objects = true;
      else
        out = argv[i];
    }
    std::vector<uint8_t> file;
    GraphPalettes palettes;
    if (Err e = graph_draw_file(g, palettes, &file)) return fail(latin1_to_utf8(e.text()));
    // Listed before png is called, since that hands the same bytes to draw_prepare_picture as
    // writable data. Without OUT the chart is still built, so a graph that cannot be drawn is
    // reported all the same.
    if (objects) std::fputs(latin1_to_utf8(graph_object_list(file)).c_str(), stdout);
    if (out) return png(&file, out);
    return 0;
  }
  return fail("unknown command " + command);
}
