// Metafile bytes (enhanced, Windows, placeable) played through a device that reads every image
// pixel it is given, straight and through a turning matrix, and through the
// transform, and written as a Windows metafile: nothing outside the bytes is
// read, and every picture made is whole (the transform's plays again).
#include <cstdint>
#include <vector>

#include "platform/device_context.h"
#include "render/metafiles/emf_merge.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/metafiles/emf_transform.h"
#include "render/metafiles/wmf_play.h"
#include "render/metafiles/metafile_header.h"

namespace {

class Reader : public DeviceContext {
 public:
  int32_t resolution_x() const override { return 90; }
  int32_t resolution_y() const override { return 90; }
  void draw_image(int32_t, int32_t, int32_t w, int32_t h, const uint32_t* p, int32_t stride) override {
    touch(w, h, p, stride);
  }
  void draw_image_scaled(const PixelRect&, int32_t w, int32_t h, const uint32_t* p, int32_t stride) override {
    touch(w, h, p, stride);
  }
  void draw_image_transformed(const double*, int32_t w, int32_t h, const uint32_t* p, int32_t stride) override {
    touch(w, h, p, stride);
  }
  void draw_text(int32_t, int32_t, const char* text, size_t n) override {
    for (size_t i = 0; i < n; ++i) sum += uint8_t(text[i]);
  }
  uint32_t sum = 0;

 private:
  void touch(int32_t w, int32_t h, const uint32_t* p, int32_t stride) {
    if (w <= 0 || h <= 0 || stride < w) __builtin_trap();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) sum += p[size_t(y) * size_t(stride) + size_t(x)];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  const uint32_t length = uint32_t(bytes.size());
  Reader dc;
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const double turn[6] = {0.5, 0.8, -0.8, 0.5, 10, -4};
  emf_play(p, length, &dc, identity).ignore();
  emf_play(p, length, &dc, turn).ignore();
  for (int kind = 0; kind < 2; ++kind) {
    EmfPicture* out = nullptr;
    const double* m = kind ? turn : identity;
    if (emf_transform(p, length, 1, m[0] * 2, m[1], m[2], m[3] * 2, m[4], m[5], &out).ok()) {
      uint32_t n = 0;
      emf_get_bits(out, &n, nullptr).ignore();
      std::vector<uint8_t> made(n);
      emf_get_bits(out, &n, made.data()).ignore();
      if (!emf_check(made.data(), n).ok()) __builtin_trap();
      emf_play(made.data(), n, &dc, identity).ignore();
      emf_delete(out);
    }
  }
  // Read as a Windows metafile (plain or placeable): played, converted,
  // transformed, and merged with itself.
  wmf_play(p, length, &dc, turn).ignore();
  std::vector<uint8_t> from_wmf;
  if (wmf_to_emf(p, length, &from_wmf).ok() && !emf_check(from_wmf.data(), uint32_t(from_wmf.size())).ok())
    __builtin_trap();
  EmfPicture* out = nullptr;
  if (emf_transform(p, length, 0, 1, 0.3, 0, 1, 0, 0, &out).ok()) emf_delete(out);
  if (emf_merge(p, length, 0, p, length, 1, &out).ok()) emf_delete(out);
  // Written as a Windows metafile: whole, its records inside it.
  std::vector<uint8_t> wmf;
  if (emf_to_wmf(p, length, &wmf).ok() && !wmf_check(wmf.data(), uint32_t(wmf.size())).ok()) __builtin_trap();
  return 0;
}
