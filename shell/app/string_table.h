// The program's string table (resource "ShellStrings"): texts by number,
// Latin-1, for the document strings, the file dialogues' titles and
// filters, tool tips and the status bar's prompts.
#pragma once

#include <cstdint>
#include <string>
#include "shell/layer.h"

namespace qb::shell {

// The text of string `id`; false (text emptied) when there is none.
bool app_load_string(int32_t id, std::string* text);
// Field `n` (0 the first) of a document string, whose fields are separated
// by line breaks; "" when there is no such field.
std::string app_document_string_field(int32_t id, int n);

}  // namespace qb::shell
