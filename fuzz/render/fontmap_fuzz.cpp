// Any bytes as the profile's "Font Map" section (user text): the map is
// read from them, and font names from the same bytes are mapped to faces,
// weights and style words both ways.  Rows are cut to their fields;
// nothing is read past them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/services/profile.h"
#include "render/fonts/fontmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/quillbase-fontmap-fuzz-" + std::to_string(getpid()) + ".ini";
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs("[Font Map]\n", f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  profile_set_path(path);
  fontmap_reload();

  FontMapRow row;
  fontmap_parse_row(text.c_str(), &row);
  // Names from the input's lines, mapped every way.
  size_t start = 0;
  for (int i = 0; i < 8 && start <= text.size(); ++i) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(start, end - start);
    start = end + 1;
    std::string out;
    fontmap_lookup(name.c_str(), FontMapField::kFamily, FontMapField::kFace, &out);
    fontmap_lookup(name.c_str(), FontMapField::kFace, FontMapField::kFamily, &out);
    LogFont lf;
    uint32_t flags = 0;
    fontmap_logfont(name.c_str(), false, static_cast<int32_t>(name.size()) * 16 - 64, &lf, &flags);
    if (lf.face[sizeof lf.face - 1] != '\0') std::abort();
    int32_t x = 0, y = 0;
    fontmap_logfont_to_name(lf, flags, &out, &x, &y);
    fontmap_style_name(name.c_str(), i & 1, i & 2);
  }
  return 0;
}
