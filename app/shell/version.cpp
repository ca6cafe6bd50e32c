#include "app/shell/version.h"

#include <string>

namespace quorvane {

std::string version_line() {
  return std::string(kAppName) + " " + std::string(kVersion);
}

}  // namespace quorvane
