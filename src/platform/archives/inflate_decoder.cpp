// Placeholder until the real one lands: knows nothing yet.
#include "platform/archives/zip_decoders.h"

namespace kt::platform {

std::unique_ptr<Decoder> MakeInflateDecoder(ByteInput&, std::uint64_t) { return nullptr; }

}  // namespace kt::platform
