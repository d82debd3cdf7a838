// The image file as only this run has written it: another program that
// takes no lock (mtools, an emulator) may still write it during the run,
// and our cached FAT written back over its changes would ruin both. The
// file's modification time, change time and size are kept after each of
// our writes; a difference before the next one means another writer, and
// from then on nothing more is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/drives/block/block_device.h"
#include "platform/drives/hard_disk/journaled_image.h"

namespace kt::platform {

class WatchedImage : public BlockDevice {
 public:
  // fd: the image file under inner, not owned.
  WatchedImage(int fd, JournaledImage& inner);

  std::uint64_t Size() const override { return inner_.Size(); }
  bool Writable() const override { return true; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override {
    return inner_.Read(offset, data, size);
  }
  int Write(std::uint64_t offset, const void* data, std::size_t size) override;
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override;
  int Commit() override;
  int Flush();

  // "" while nobody else has written the file, else what to tell the user
  // (path names the image in it).
  std::string Intrusion(const std::string& path);

 private:
  struct FileState {
    std::int64_t modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
    std::uint64_t size = 0;
    bool operator==(const FileState&) const = default;
  };
  FileState Now() const;
  bool Intruded();
  template <typename Op>
  int Guarded(Op op);

  int fd_;
  JournaledImage& inner_;
  FileState last_;
  bool intruded_ = false;
  std::string writers_;  // the programs seen with it open when it was noticed
};

}  // namespace kt::platform
