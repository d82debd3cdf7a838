// The PC's clock: the host's, or one moment for the whole run.
#include "platform/clock/pc_clock.h"

namespace kt::platform {
namespace {

std::optional<ClockTime> standing;
std::int64_t standingHostTime = 0;

DosStamp Pack(const ClockTime& when) {
  return {static_cast<std::uint16_t>((when.year - 1980) << 9 | when.month << 5 | when.day),
          static_cast<std::uint16_t>(when.hour << 11 | when.minute << 5 | when.second / 2)};
}

}  // namespace

void SetPcClock(const ClockChoice& choice) {
  standing = choice.fixed;
  standingHostTime = choice.hostTime;
}

DosStamp DosStampNow() { return Pack(standing ? *standing : HostClockNow()); }

std::optional<std::int64_t> PcClockStandsAt() {
  if (!standing) return std::nullopt;
  return standingHostTime;
}

}  // namespace kt::platform
