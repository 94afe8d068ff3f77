// Any "A" list and text: each character is allowed or refused, and
// filtering an icon's text reads and writes nothing outside its buffer and
// validation string, whatever they hold.
//
// Input: one byte of buffer size (1 to 64), one byte of validation length,
// then the validation string and the text.  Both live in blocks of exactly
// their sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "desktop/core/icon_filter.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t buffer_size = 1 + data[0] % 64;
  const size_t valid_length = std::min<size_t>(data[1], size - 2);
  std::vector<char> validation(data + 2, data + 2 + valid_length);
  std::vector<char> buffer(buffer_size, 0);
  const size_t text_length = std::min(buffer_size, size - 2 - valid_length);
  std::memcpy(buffer.data(), data + 2 + valid_length, text_length);

  for (size_t i = 0; i < text_length; ++i)
    (void)validation_allows_char(static_cast<unsigned char>(buffer[i]), validation.data(), validation.size());

  if (validation.empty()) return 0;
  uint32_t text_region = 0, valid_region = 0;
  if (addr32_region_add(buffer.data(), buffer.size(), &text_region)) return 0;
  if (addr32_region_add(validation.data(), validation.size(), &valid_region)) {
    addr32_region_remove(text_region);
    return 0;
  }
  uint8_t icon[32] = {};
  put_le32(icon + wimp::kIconFlags, wimp::kIconText | wimp::kIconIndirected | wimp::kIconSprite);
  put_le32(icon + wimp::kIconData, addr32_make(text_region, 0));
  put_le32(icon + wimp::kIconData + 4, addr32_make(valid_region, 0));
  put_le32(icon + wimp::kIconData + 8, static_cast<uint32_t>(buffer_size + data[0] / 64));  // may claim more
  (void)icon_filter_text(icon);
  (void)icon_is_option(icon);
  addr32_region_remove(text_region);
  addr32_region_remove(valid_region);
  return 0;
}
