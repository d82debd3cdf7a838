// The checksums the archive formats store.
#include "platform/archives/crc.h"

#include <zlib.h>

#include <array>

namespace kt::platform {
namespace {

std::array<std::uint16_t, 256> Crc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned k = 0; k < 256; ++k) {
    unsigned value = k;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xA001 : value >> 1;
    table[k] = static_cast<std::uint16_t>(value);
  }
  return table;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    auto chunk = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
    crc = static_cast<std::uint32_t>(crc32(crc, bytes, chunk));
    bytes += chunk;
    size -= chunk;
  }
  return crc;
}

std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size) {
  static const auto table = Crc16Table();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t k = 0; k < size; ++k)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ bytes[k]) & 0xFF]);
  return crc;
}

}  // namespace kt::platform
