/*
 * Failures here build a Latin-1 message and end in err_line, which does the converting; text
 * converted beforehand would be encoded twice.
 */
#include "tools/qbtool/qbtool_text.h"

#include <cstdio>

#include "host/services/upcalls.h"
#include "host/text/utf8.h"

// The text is an argument, not the format, so a percent sign prints literally.
void out_line(const std::string& latin1) { std::printf("%s\n", latin1_to_utf8(latin1).c_str()); }

void err_line(const std::string& latin1) { std::fprintf(stderr, "%s\n", latin1_to_utf8(latin1).c_str()); }

std::string error_text(const Err& e) { return error_box_text(e); }

int qbtool_fail(const Err& e) {
  // A status is a password prompt given up.
  err_line(e.is_status() ? std::string("qbtool: cancelled") : std::string("qbtool: ") + error_text(e));
  // A cancelled prompt gives 1 too; only the message differs.
  return 1;
}

bool argument_latin1(const char* utf8, std::string* latin1) {
  if (Err e = utf8_to_latin1(utf8, latin1)) {
    err_line(std::string("qbtool: ") + error_text(e));
    return false;
  }
  return true;
}
