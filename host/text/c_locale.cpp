/*
 * Switches the calling thread to one shared "C" locale object, made on first use, and restores the
 * previous locale on destruction.
 */
#include "host/text/c_locale.h"

namespace {

locale_t c_locale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

CLocaleScope::CLocaleScope() : previous_(c_locale() ? uselocale(c_locale()) : static_cast<locale_t>(0)) {}

CLocaleScope::~CLocaleScope() {
  if (previous_) uselocale(previous_);
}
