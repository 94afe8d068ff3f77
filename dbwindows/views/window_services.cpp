/*
 * Holds the one shared table of window services and builds the error that names a member nobody
 * installed.
 */
#include "dbwindows/views/window_services.h"

#include <string>

#include "host/base/hook_missing.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

WindowServices& window_services() {
  static WindowServices services;
  return services;
}

Err dbwin_service_missing(const char* member) {
  return hook_missing(("WindowServices." + std::string(member)).c_str());
}

}  // namespace qb::dbwindows
