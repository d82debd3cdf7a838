// The checksums the archive formats store.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::platform {

// CRC-32 as ZIP and ARJ store it; start from 0, feed the running value back.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);
// CRC-16 (polynomial 0xA001, reflected) as LHA stores it; start from 0.
std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size);

}  // namespace kt::platform
