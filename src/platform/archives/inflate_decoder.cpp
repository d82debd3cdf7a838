// Method 8: deflate, through zlib's raw inflate, fed in 64 KB chunks.
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/archives/zip_decoders.h"

namespace kt::platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

class InflateDecoder : public Decoder {
 public:
  InflateDecoder(ByteInput& input, std::uint64_t originalSize)
      : input_(input), left_(originalSize), chunk_(kChunk) {
    ready_ = inflateInit2(&stream_, -15) == Z_OK;
    ok_ = ready_;
  }
  ~InflateDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  InflateDecoder(const InflateDecoder&) = delete;
  InflateDecoder& operator=(const InflateDecoder&) = delete;

  ReadStatus Produce(std::uint8_t* out, std::size_t size, std::size_t& got) override {
    got = 0;
    if (!ok_) return ReadStatus::kDamaged;
    if (left_ == 0 || size == 0) return ReadStatus::kOk;
    // zlib counts in uInt; ask for no more than is left of the member.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({size, left_, 1u << 30}));
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(want);
    while (stream_.avail_out > 0) {
      if (ended_) {
        ok_ = false;  // the stream ended before the original size
        return ReadStatus::kDamaged;
      }
      if (stream_.avail_in == 0) {
        std::size_t n = input_.Read(chunk_.data(), chunk_.size());
        if (n == 0) {
          ok_ = false;
          return ReadStatus::kDamaged;
        }
        stream_.next_in = chunk_.data();
        stream_.avail_in = static_cast<uInt>(n);
      }
      int rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream_.avail_in == 0)) {
        ok_ = false;
        return ReadStatus::kDamaged;
      }
    }
    got = want;
    left_ -= want;
    return ReadStatus::kOk;
  }

 private:
  ByteInput& input_;
  std::uint64_t left_;
  std::vector<std::uint8_t> chunk_;
  z_stream stream_{};
  bool ready_ = false;  // inflateEnd is owed
  bool ok_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeInflateDecoder(ByteInput& input, std::uint64_t originalSize) {
  return std::make_unique<InflateDecoder>(input, originalSize);
}

}  // namespace kt::platform
