// What every decoder shares.
#include "platform/archives/decoder.h"

#include <algorithm>

namespace kt::platform {

std::size_t SourceRangeInput::Read(std::uint8_t* data, std::size_t size) {
  if (failed_ || left_ == 0) return 0;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
  std::size_t got = 0;
  if (source_.ReadAt(offset_, data, want, got) != 0 || got == 0) {
    failed_ = true;
    return 0;
  }
  offset_ += got;
  left_ -= got;
  return got;
}

}  // namespace kt::platform
