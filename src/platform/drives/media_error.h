// A medium that cannot be used, said for the user ("disk1.img: ..."):
// what every opener of media throws.
#pragma once

#include <stdexcept>

namespace kt::platform {

class MediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kt::platform
