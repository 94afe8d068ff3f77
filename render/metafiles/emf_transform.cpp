/*
 * Replays a picture through a matrix into a new recorder and wraps the recorded bytes as the
 * result, rewriting the header's box when the matrix neither turns nor shears.
 */
#include "render/metafiles/emf_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/base/bytes.h"
#include "platform/metafile.h"
#include "render/metafiles/emf_merge.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/wmf_play.h"

namespace {

// NaN gives 0, and clamping to 2^24 either way keeps the cast defined and the sum of two results
// within 32 bits.
int32_t trunc32(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::trunc(std::clamp(v, -double(1 << 24), double(1 << 24))));
}

}  // namespace

Err emf_transform(const void* bytes, uint32_t length, int enhanced, double a, double b, double c, double d, double e,
                  double f, EmfPicture** out) {
  *out = nullptr;
  const auto* p = static_cast<const uint8_t*>(bytes);
  // A Windows metafile is first turned into an enhanced one.
  std::vector<uint8_t> converted;
  if (!enhanced) {
    QB_TRY(wmf_to_emf(p, length, &converted));
    // p now points into converted, which has to outlive the emf_play calls below.
    p = converted.data();
    length = uint32_t(converted.size());
  }
  int32_t bounds[4];
  QB_TRY(emf_bounds(p, length, bounds));
  MetafileRecorder recorder("Quillbase");
  if (b == 0 && c == 0) {
    // Edge and move are truncated apart: 3 * 1.5 with e = 0.7 gives 4 + 0, not 5.
    const int32_t target[4] = {trunc32(bounds[0] * a) + trunc32(e), trunc32(bounds[1] * d) + trunc32(f),
                               trunc32(bounds[2] * a) + trunc32(e), trunc32(bounds[3] * d) + trunc32(f)};
    const double w = double(bounds[2]) - bounds[0], h = double(bounds[3]) - bounds[1];
    // Scaling anew from the truncated edges makes both land on target: 0 .. 3 with a = 1.5 becomes
    // 0 .. 4, so sx = 4 / 3. No width keeps a, avoiding division by zero.
    const double sx = w > 0 ? (double(target[2]) - target[0]) / w : a;
    const double sy = h > 0 ? (double(target[3]) - target[1]) / h : d;
    const double m[6] = {sx, 0, 0, sy, target[0] - bounds[0] * sx, target[1] - bounds[1] * sy};
    QB_TRY(emf_play(p, length, &recorder, m));
    std::vector<uint8_t> picture = recorder.finish();
    // The picture's box is the rectangle it was played into.
    for (int i = 0; i < 4; ++i) put_le32(picture.data() + 8 + 4 * i, static_cast<uint32_t>(target[i]));
    // The frame holds the same box in hundredths of a millimetre; 64 bits keep the product from
    // overflowing.
    for (int i = 0; i < 4; ++i)
      put_le32(picture.data() + 24 + 4 * i,
               static_cast<uint32_t>(int32_t(int64_t{target[i]} * 2540 / kMetafileResolution)));
    *out = emf_picture_make(std::move(picture));
    return {};
  }
  // Here e and f keep their fractions.
  const double m[6] = {a, b, c, d, e, f};
  QB_TRY(emf_play(p, length, &recorder, m));
  *out = emf_picture_make(recorder.finish());
  return {};
}
