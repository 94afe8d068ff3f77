// A page frame's contents from any file written out in every form a frame
// offers (as they are, a bitmap, the three metafiles, text with CR LF), and
// picture files recorded as the clipboard's metafile: nothing outside the
// bytes is read, and every metafile made is whole.  The first byte picks the
// contents' type and the filter; the rest are the contents.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/clipboard/picture_metafile.h"
#include "graphs/graph_frame_io.h"
#include "host/files/filetype.h"
#include "layouts/frames/frame_text.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/metafiles/metafile_header.h"

using namespace qb::graphs;
using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

constexpr int32_t kTypes[] = {kValueText, kValueDraw, kValueSprite, kValueBmp, kValueEmf, kValueWmf, kValueWmfB,
                              kValueJpeg, kValueGif};

// Metafile files made from the contents check as what they say they are.
// An enhanced metafile written as one is its own bytes, whole or not.
void check_made(const std::string& contents, const std::vector<uint8_t>& out, int32_t file_type) {
  if (file_type != kFileTypeMetafile || out.empty()) return;
  if (out.size() == contents.size() && std::memcmp(out.data(), contents.data(), out.size()) == 0) return;
  const auto length = uint32_t(out.size());
  const bool placeable = length >= 22 && out[0] == 0xD7 && out[1] == 0xCD && out[2] == 0xC6 && out[3] == 0x9A;
  if (placeable) {
    if (!wmf_check(out.data() + 22, length - 22).ok()) __builtin_trap();
  } else if (!emf_check(out.data(), length).ok() && !wmf_check(out.data(), length).ok()) {
    __builtin_trap();
  }
}

}  // namespace

// Text in metafiles is measured in real fonts: Qt's offscreen platform.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t type = kTypes[(data[0] & 0x0F) % (sizeof kTypes / sizeof kTypes[0])];
  const int index = 1 + (data[0] >> 4) % 5;
  const std::string contents(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<uint8_t> out;
  int32_t file_type = 0;
  if (graph_frame_export_bytes(type, contents, index, &out, &file_type).ok()) check_made(contents, out, file_type);

  // The same bytes as a file taken into a frame.
  const std::vector<uint8_t> file(data + 1, data + size);
  int32_t value_type = 0;
  std::string value;
  graph_frame_value_of(type == kValueText ? kFileTypeText : type, file, &value_type, &value).ignore();

  // The clipboard's metafile of a picture file (JPEG and GIF among them).
  if (type < 0x1000 && picture_metafile_type(type)) {
    std::vector<uint8_t> emf;
    if (picture_record_metafile(type, file.data(), file.size(), &emf).ok() &&
        !emf_check(emf.data(), uint32_t(emf.size())).ok())
      __builtin_trap();
  }
  return 0;
}
