// Stand-in for the summary fields' description of a field, until summary fields are built.
//
// A field description is what a field needs to be made again elsewhere (a
// pasted field object): a kind word, a flag word and three texts.  Here the
// kind word is the field's type, the flags its flag word and the texts its
// formula, check and third text.
#pragma once

#include <cstdint>
#include <string>

#include "host/error.h"

struct FieldDesc;

struct FieldDescription {
  uint32_t kind = 0;
  uint32_t flags = 0;
  std::string texts[3];
};

Err summary_describe(const FieldDesc* field, FieldDescription* out);
