// The application's directory and the default files found beneath it.
//
// Default files are named by message tokens whose texts are paths relative
// to the application's directory ("Holidays" gives "Defaults\Holidays.txt").
// The directory is that of the running program unless the shell, or a test,
// sets another at start-up.
#pragma once

#include <string>

// Sets the application's directory; an empty text restores the default.
void app_directory_set(const std::string& directory);
// The application's directory, without a trailing separator.
std::string app_directory();
// The application's directory followed by the text of the token, with the
// stored backslashes turned into host separators.
std::string app_resource_path(const char* token);
