#pragma once
// The shell's text resources (menu bars, the tool bar, accelerators) are
// lines of words: blank lines and lines starting with "#" are left out, and
// a quoted text is one word ("\t" inside it stands for a tab).
#include <string>
#include <string_view>
#include <vector>
#include "shell/layer.h"

namespace qb::shell {

// The lines of a text that count, trimmed of spaces, tabs and CRs.
std::vector<std::string> resource_text_lines(std::string_view text);

// The lines of the built-in resource `name`; false when it is missing.
bool resource_lines(const char* name, std::vector<std::string>* lines);

// Splits a line into its words.
std::vector<std::string> resource_words(const std::string& line);

}  // namespace qb::shell
