// Placeholder until the real one lands: knows nothing yet.
#include "platform/archives/zip_decoders.h"

namespace kt::platform {

std::unique_ptr<Decoder> MakeImplodeDecoder(ByteInput&, std::uint64_t, std::uint16_t) { return nullptr; }

}  // namespace kt::platform
