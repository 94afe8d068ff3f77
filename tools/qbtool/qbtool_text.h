// qbtool speaks UTF-8 to the terminal and Latin-1 to the engine: its
// arguments are converted on the way in, everything it prints (stored
// names and values, the system's error texts) on the way out.
#pragma once

#include <string>

#include "host/base/error.h"

// Prints a line of Latin-1 text to standard output / standard error, as
// UTF-8.
void out_line(const std::string& latin1);
void err_line(const std::string& latin1);

// An error's text as qbtool prints it: the system's words, with a server's
// refusal introduced as "Error from server: ..." (as the program's boxes
// say it), never with the byte that marks such a text.
std::string error_text(const Err& e);

// Prints "qbtool: " and the error's text to standard error; gives 1, the
// exit status of a failed command.
int qbtool_fail(const Err& e);

// An argument as Latin-1; a character that Latin-1 lacks prints the
// system's error and gives false.
bool argument_latin1(const char* utf8, std::string* latin1);
