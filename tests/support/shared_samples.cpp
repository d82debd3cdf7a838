// Where the samples lie; see shared_samples.h.
#include "support/shared_samples.h"

#include <cstdlib>
#include <string>

namespace kt::test {

std::filesystem::path SharedSamples() {
  if (const char* given = std::getenv("KT_SHARED_DIR"); given && *given) return given;
  // A clone elsewhere (a CI checkout, /tmp/x) still finds the machine's samples.
  const std::filesystem::path candidates[] = {std::filesystem::path(KT_SOURCE_DIR).parent_path() / "shared",
                                              "/work/shared"};
  std::error_code error;
  for (const auto& folder : candidates)
    if (std::filesystem::is_directory(folder, error)) return folder;
  return candidates[1];
}

bool SamplesRequired() {
  const char* required = std::getenv("KT_REQUIRE_SAMPLES");
  return required && std::string(required) != "" && std::string(required) != "0";
}

}  // namespace kt::test
