// The one conversion between the program's Latin-1 text and Qt's strings.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

inline QString qt_from_latin1(const char* text, size_t n) {
  return QString::fromLatin1(text, static_cast<qsizetype>(n));
}
inline QString qt_from_latin1(const char* text) { return QString::fromLatin1(text); }

// The Latin-1 bytes of a Qt string; false (and nothing) when a character
// has no Latin-1 code, so that it is never dropped silently.
inline bool qt_to_latin1(const QString& s, std::string* out) {
  for (QChar c : s)
    if (c.unicode() > 0xFF) return false;
  const QByteArray bytes = s.toLatin1();
  out->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}
