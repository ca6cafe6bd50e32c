/*
 * Supplies the site address and the version line from build-time values.
 */
#include "app/shell/version.h"

#include <string>

namespace quorvane {

std::string_view site_url() { return QUORVANE_SITE_URL; }

std::string version_line() {
  return std::string(kAppName) + " " + std::string(kVersion);
}

}  // namespace quorvane
