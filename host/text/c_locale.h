// Number text is read and written in the C locale, whatever locale the
// desktop toolkit has set for the process: the decimal point is always ".".
#pragma once

#include <locale.h>

// Makes the calling thread use the C locale while it lives.
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};
