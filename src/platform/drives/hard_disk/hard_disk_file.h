// A hard-disk image file as the layers above it see it: the descriptor,
// locked, and the journal over it that makes each step all or nothing and
// watches for another program's writes. Owned in the order they must end:
// the journal (which undoes a step not committed, through the descriptor)
// before the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/drives/block/block_device.h"
#include "platform/drives/hard_disk/journaled_image.h"
#include "platform/drives/host/unique_fd.h"

namespace kt::platform {

class HardDiskFile : public BlockDevice {
 public:
  // fd: the image, open read-write and locked; journal over fd. path: the
  // image as the user named it.
  HardDiskFile(UniqueFd fd, std::string path, std::unique_ptr<JournaledImage> journal)
      : fd_(std::move(fd)), path_(std::move(path)), journal_(std::move(journal)) {}

  std::uint64_t Size() const override { return journal_->Size(); }
  bool Writable() const override { return true; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override {
    return journal_->Read(offset, data, size);
  }
  int Write(std::uint64_t offset, const void* data, std::size_t size) override {
    return journal_->Write(offset, data, size);
  }
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override {
    return journal_->WriteFresh(offset, data, size);
  }
  int Commit() override { return journal_->Commit(); }
  int Sync() override { return journal_->Flush(); }
  std::string Whereabouts() override;
  // The commands that check the image's file systems, for Whereabouts'
  // message, once its partitions are known.
  void SetCheckCommand(std::string check) { check_ = std::move(check); }

 private:
  UniqueFd fd_;
  std::string path_;
  std::unique_ptr<JournaledImage> journal_;
  std::string check_;
};

}  // namespace kt::platform
