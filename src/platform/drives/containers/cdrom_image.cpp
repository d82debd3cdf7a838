// An ISO 9660 image as a CD-ROM's volume; see cdrom_image.h.
#include "platform/drives/containers/cdrom_image.h"

#include <algorithm>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/containers/container_file.h"
#include "platform/drives/containers/container_volume.h"
#include "platform/drives/media_error.h"

namespace kt::platform {
namespace {

// One member read forward from the image; a read behind the position
// starts the member again, so that a copy, which reads in order, streams.
class StreamedFile : public VolumeFile {
 public:
  StreamedFile(ContainerSource source, std::size_t member, std::uint64_t size)
      : source_(std::move(source)), member_(member), size_(size) {}

  std::uint64_t Size() const override { return size_; }

  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) override {
    got = 0;
    if (offset >= size_) return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    if (!reader_ || offset < position_) {
      if (int error = Start()) return error;
    }
    char scratch[16 * 1024];
    while (position_ < offset) {
      std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, offset - position_));
      if (int error = Take(scratch, step)) return error;
    }
    auto* out = static_cast<char*>(data);
    while (got < size) {
      std::size_t before = got;
      if (int error = Take(out + got, size - got, &got)) return error;
      if (got == before) break;
    }
    return 0;
  }

 private:
  int Start() {
    std::string problem;
    reader_ = ContainerReader::Open(source_, problem);
    position_ = 0;
    ContainerMember member;
    while (reader_ && reader_->Next(member, problem))
      if (member.index == member_) return 0;
    reader_.reset();
    return dos_error::kMediaError;
  }

  // Reads up to size bytes; a short member is a damaged disc.
  int Take(char* data, std::size_t size, std::size_t* got = nullptr) {
    std::string problem;
    long read = reader_->Read(data, size, problem);
    if (read <= 0) {
      reader_.reset();
      return dos_error::kMediaError;
    }
    position_ += static_cast<std::uint64_t>(read);
    if (got) *got += static_cast<std::size_t>(read);
    return 0;
  }

  ContainerSource source_;
  std::size_t member_;
  std::uint64_t size_;
  std::unique_ptr<ContainerReader> reader_;
  std::uint64_t position_ = 0;
};

}  // namespace

std::shared_ptr<Volume> OpenCdromVolume(const ContainerSource& source, const std::string& description,
                                        std::uint64_t volumeId) {
  std::vector<ContainerMember> members;
  std::string problem;
  if (!ListContainer(source, members, problem))
    throw MediaError(description + ": damaged ISO 9660 image (" + problem + ")");
  auto opener = [source](std::size_t member, std::uint64_t size, std::unique_ptr<VolumeFile>& out) {
    out = std::make_unique<StreamedFile>(source, member, size);
    return 0;
  };
  auto volume = std::make_shared<ContainerVolume>(description, volumeId, 0, opener);
  for (const auto& member : members) {
    if (member.isDirectory)
      volume->AddDirectory(MemberPathComponents(member.path), member.mtime);
    else
      // A disc's permission bits say nothing of what DOS may do with a copy.
      volume->AddFile(MemberPathComponents(member.path), member.size, member.mtime, 0, nullptr, member.index);
  }
  return volume;
}

std::shared_ptr<Volume> OpenCdromImageVolume(const std::string& path, std::uint64_t volumeId) {
  ContainerSource source;
  source.path = path;
  source.format = ContainerFormatOf(path);
  if (source.format != ContainerFormat::kIso9660) throw MediaError(path + ": not an ISO 9660 CD-ROM image");
  return OpenCdromVolume(source, path, volumeId);
}

}  // namespace kt::platform
