// Writing a new file on a FAT volume, committed as one step.
#include "platform/drives/fat/fat_new_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"

namespace kt::platform {
namespace {

// Whole clusters of a large write go to the device in runs of up to 1 MB.
constexpr std::size_t kRunBytes = 1 << 20;

}  // namespace

int FatNewFile::WriteRun(std::uint32_t first, std::uint32_t count, const std::uint8_t* data) {
  const FatGeometry& geometry = fs_->Geometry();
  std::size_t bytes = std::size_t{count} * geometry.ClusterBytes();
  return fs_->Device().WriteFresh(geometry.ClusterOffset(first), data, bytes);
}

int FatNewFile::Write(const void* data, std::size_t size) {
  if (finished_) return dos_error::kAccessDenied;
  // A FAT file holds less than 4 GB.
  if (size_ + size > 0xFFFFFFFFu) return kDiskFull;
  // All or nothing: a failed write gives back the clusters it took, and the
  // file is as it was before (the buffer's first bytes are untouched).
  std::size_t clusters = clusters_.size(), buffered = buffered_;
  std::uint64_t fileSize = size_;
  int error = Append(static_cast<const std::uint8_t*>(data), size);
  if (error) {
    for (std::size_t i = clusters; i < clusters_.size(); ++i) fs_->Release(clusters_[i]);
    clusters_.resize(clusters);
    buffered_ = buffered;
    size_ = fileSize;
  }
  return error;
}

int FatNewFile::Append(const std::uint8_t* from, std::size_t size) {
  const std::size_t clusterBytes = fs_->Geometry().ClusterBytes();
  std::size_t remaining = size;
  while (remaining > 0) {
    if (buffered_ == 0 && remaining >= clusterBytes) {
      // Straight from the caller's bytes, neighbouring clusters in one write.
      std::size_t wanted = std::min(remaining, kRunBytes) / clusterBytes;
      std::uint32_t runFirst = 0, runCount = 0;
      for (std::size_t i = 0; i < wanted; ++i) {
        std::uint32_t cluster = fs_->Reserve();
        if (cluster != 0 && runCount > 0 && cluster == runFirst + runCount) {
          clusters_.push_back(cluster);
          ++runCount;
          continue;
        }
        if (runCount > 0) {
          if (int error = WriteRun(runFirst, runCount, from)) {
            if (cluster) fs_->Release(cluster);
            return error;
          }
          std::size_t done = std::size_t{runCount} * clusterBytes;
          from += done;
          remaining -= done;
          size_ += done;
        }
        if (cluster == 0) return kDiskFull;
        clusters_.push_back(cluster);
        runFirst = cluster;
        runCount = 1;
      }
      if (int error = WriteRun(runFirst, runCount, from)) return error;
      std::size_t done = std::size_t{runCount} * clusterBytes;
      from += done;
      remaining -= done;
      size_ += done;
      continue;
    }
    if (buffered_ == 0) {
      // The cluster is taken before any byte is accepted into it, so that
      // Commit never runs short for data it has said yes to.
      std::uint32_t cluster = fs_->Reserve();
      if (cluster == 0) return kDiskFull;
      clusters_.push_back(cluster);
      buffer_.resize(clusterBytes);
    }
    std::size_t take = std::min(clusterBytes - buffered_, remaining);
    std::memcpy(buffer_.data() + buffered_, from, take);
    buffered_ += take;
    from += take;
    remaining -= take;
    size_ += take;
    if (buffered_ == clusterBytes) {
      buffered_ = 0;
      if (int error = WriteRun(clusters_.back(), 1, buffer_.data())) return error;
    }
  }
  return 0;
}

int FatNewFile::Commit() {
  if (finished_) return dos_error::kAccessDenied;
  int error = 0;
  if (buffered_ > 0) {
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), std::uint8_t{0});
    error = WriteRun(clusters_.back(), 1, buffer_.data());
    buffered_ = 0;
  }
  if (!error) error = fs_->CommitFile(directory_, name_, info_, clusters_, static_cast<std::uint32_t>(size_));
  // Linked into the FAT now, or free again: no longer held either way.
  for (std::uint32_t cluster : clusters_) fs_->Release(cluster);
  clusters_.clear();
  finished_ = true;
  return error;
}

void FatNewFile::Abandon() {
  if (finished_) return;
  for (std::uint32_t cluster : clusters_) fs_->Release(cluster);
  clusters_.clear();
  finished_ = true;
}

}  // namespace kt::platform
