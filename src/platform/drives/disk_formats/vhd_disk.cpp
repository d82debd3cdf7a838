// The disks of VHD files; see vhd_disk.h.
#include "platform/drives/disk_formats/vhd_disk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/disk_formats/vhd_format.h"

namespace kt::platform {

namespace {

using vhd::kFooterSize;
using vhd::kSector;

// Presents the disk inside a VHD file as a block device. Open checks the footer at the file's end
// and makes a FixedVhd, which passes requests straight on, or goes through OpenDynamic, which
// checks header and block table before making a DynamicVhd. That class finds a block by its table
// and the sectors present by the block's bitmap. Its writes run from Put through PutInBlock, with
// Allocate for a new block, to MarkWritten. The state in memory runs ahead of the last commit:
// Commit accepts it, or has ForgetStep take it back.
bool InRange(std::uint64_t offset, std::size_t size, std::uint64_t limit) {
  // Subtracting instead of adding keeps a huge offset from wrapping: with limit 1000, 200 bytes at
  // 900 fail because only 100 are left.
  return offset <= limit && size <= limit - offset;
}

// The file less its footer, which is never written.
class FixedVhd : public BlockDevice {
 public:
  // owner: the file, when the disk owns it; null when it is lent.
  FixedVhd(std::unique_ptr<BlockDevice> owner, BlockDevice& file, std::uint64_t size)
      : owner_(std::move(owner)), file_(file), size_(size) {}

  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return file_.Writable(); }
  int Read(std::uint64_t offset, void* data, std::size_t size) override {
    if (!InRange(offset, size, size_)) return dos_error::kMediaError;
    return file_.Read(offset, data, size);
  }
  int Write(std::uint64_t offset, const void* data, std::size_t size) override {
    // The limit is the footer's disk size, which Open has found to fit before the footer, so no
    // write reaches the footer.
    if (!InRange(offset, size, size_)) return dos_error::kMediaError;
    return file_.Write(offset, data, size);
  }
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override {
    if (!InRange(offset, size, size_)) return dos_error::kMediaError;
    return file_.WriteFresh(offset, data, size);
  }
  int Commit() override { return file_.Commit(); }
  int Sync() override { return file_.Sync(); }
  std::string Whereabouts() override { return file_.Whereabouts(); }

 private:
  std::unique_ptr<BlockDevice> owner_;
  // All access goes through this reference, whether the file is owned or lent; a lent file must
  // outlive the disk.
  BlockDevice& file_;
  std::uint64_t size_;
};

// A dynamic disk. What it knows of the file (table, bitmaps, where the
// footer lies) is that of the step in progress; a commit that fails has
// undone the step below, and the disk forgets the step's changes with it.
class DynamicVhd : public BlockDevice {
 public:
  // The footer must be the file's last kFooterSize bytes, as footerAt_ is reckoned from the file's
  // size. committedFooterAt_ copies footerAt_, so it must stay declared after it.
  DynamicVhd(std::unique_ptr<BlockDevice> owner, BlockDevice& file, std::span<const std::uint8_t> footerBytes,
             const vhd::Footer& footer, const vhd::DynamicHeader& header, std::vector<std::uint32_t> table,
             std::uint64_t fileSize)
      : owner_(std::move(owner)),
        file_(file),
        size_(footer.currentSize),
        blockSize_(header.blockSize),
        bitmapBytes_(vhd::BitmapBytes(header.blockSize)),
        tableOffset_(header.tableOffset),
        table_(std::move(table)),
        footerAt_(fileSize - kFooterSize),
        committedFooterAt_(footerAt_) {
    // Moved as it is, byte for byte: its copy at the start must match.
    std::copy(footerBytes.begin(), footerBytes.begin() + kFooterSize, footer_.begin());
  }

  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return file_.Writable(); }
  int Read(std::uint64_t offset, void* data, std::size_t size) override;
  int Write(std::uint64_t offset, const void* data, std::size_t size) override {
    return Put(offset, static_cast<const std::uint8_t*>(data), size, false);
  }
  // The flag reaches only the write of the data itself; bitmaps, table entries and the footer go
  // through the file's plain Write either way.
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override {
    return Put(offset, static_cast<const std::uint8_t*>(data), size, true);
  }
  int Commit() override;
  int Sync() override { return file_.Sync(); }
  std::string Whereabouts() override { return file_.Whereabouts(); }

 private:
  using Bitmap = std::vector<std::uint8_t>;

  // Table entries count sectors; with sectors of 512 bytes, entry 6 is byte 3072. It is widened
  // before the multiplication, which would overflow 32 bits. The block must be in use, or the
  // result means nothing.
  std::uint64_t BlockStart(std::uint32_t block) const { return std::uint64_t{table_[block]} * kSector; }
  std::uint64_t DataStart(std::uint32_t block) const { return BlockStart(block) + bitmapBytes_; }
  // Sector 10 is bit 5 of byte 1, the mask 0x20. MarkWritten sets the same bit as 0x80 >> 2.
  static bool Bit(const Bitmap& bitmap, std::uint64_t sector) {
    return (bitmap[sector / 8] >> (7 - sector % 8)) & 1;  // the first sector is the high bit
  }
  int LoadBitmap(std::uint32_t block, Bitmap*& out);
  int Allocate(std::uint32_t block);
  int Put(std::uint64_t offset, const std::uint8_t* data, std::size_t size, bool fresh);
  int PutInBlock(std::uint32_t block, std::uint64_t within, const std::uint8_t* data, std::size_t size,
                 bool fresh);
  int MarkWritten(std::uint32_t block, std::uint64_t firstSector, std::uint64_t endSector);
  void ForgetStep();
  // Nothing in this class clears the code again, so Put and Commit return it from then on.
  int Fail(int code) { return failed_ = code; }

  std::unique_ptr<BlockDevice> owner_;
  BlockDevice& file_;
  std::array<std::uint8_t, kFooterSize> footer_;
  std::uint64_t size_;
  std::uint32_t blockSize_;
  std::uint64_t bitmapBytes_;
  std::uint64_t tableOffset_;
  std::vector<std::uint32_t> table_;
  std::map<std::uint32_t, Bitmap> bitmaps_;  // as loaded or written
  std::uint64_t footerAt_;
  // What the step in progress changed, to forget should it not commit.
  std::uint64_t committedFooterAt_;
  // Blocks given a place in this step, whose table entries go back to unused if it is undone.
  std::vector<std::uint32_t> allocated_;
  // Each changed bitmap as it was before its first change in this step.
  std::map<std::uint32_t, Bitmap> bitmapsBefore_;
  // A metadata write that failed leaves the step unsure; it never commits.
  int failed_ = 0;
};

// Reads a block's bitmap once and then serves it from memory. The block must be in use, since its
// place comes from the table. The pointer stays good while other bitmaps are added, as a std::map
// does not move its elements, but not once ForgetStep erases the block.
int DynamicVhd::LoadBitmap(std::uint32_t block, Bitmap*& out) {
  auto it = bitmaps_.find(block);
  if (it == bitmaps_.end()) {
    // Filled before it joins the map, so a failed read leaves no half-loaded bitmap behind.
    Bitmap bitmap(bitmapBytes_);
    if (int rc = file_.Read(BlockStart(block), bitmap.data(), bitmap.size())) return rc;
    it = bitmaps_.emplace(block, std::move(bitmap)).first;
  }
  out = &it->second;
  return 0;
}

int DynamicVhd::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (!InRange(offset, size, size_)) return dos_error::kMediaError;
  auto* out = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    auto block = static_cast<std::uint32_t>(offset / blockSize_);
    std::uint64_t within = offset % blockSize_;
    // One pass stays within one block: a request that crosses a boundary is cut there and goes on
    // at the start of the next block.
    std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, blockSize_ - within));
    if (table_[block] == vhd::kUnusedBlock) {
      std::memset(out, 0, part);
    } else {
      Bitmap* bitmap = nullptr;
      if (int rc = LoadBitmap(block, bitmap)) return rc;
      // Runs of sectors alike in the bitmap: those present read from the
      // block, the others are zeros.
      for (std::uint64_t at = within, end = within + part; at < end;) {
        bool present = Bit(*bitmap, at / kSector);
        // The first run may begin inside a sector. With sectors of 512 bytes, at = 700 and end =
        // 2000, it ends at 1024, then grows to 1536 and 2000 while the bits agree, making a single
        // read of 1300 bytes.
        std::uint64_t runEnd = std::min(end, (at / kSector + 1) * kSector);
        while (runEnd < end && Bit(*bitmap, runEnd / kSector) == present)
          runEnd = std::min(end, runEnd + kSector);
        std::size_t length = static_cast<std::size_t>(runEnd - at);
        if (present) {
          if (int rc = file_.Read(DataStart(block) + at, out + (at - within), length)) return rc;
        } else {
          std::memset(out + (at - within), 0, length);
        }
        at = runEnd;
      }
    }
    out += part;
    offset += part;
    size -= part;
  }
  return 0;
}

// The block goes where the footer is, and the footer after it: the bitmap
// (empty), the table entry and the footer are the step's writes; the data
// area is left a hole of zeros.
int DynamicVhd::Allocate(std::uint32_t block) {
  // With a bitmap of 512 bytes, blocks of 2 MiB and the footer at 3072, the block starts at 3072,
  // its table entry is 6 for sectors of 512 bytes, and the footer moves to 2100736.
  std::uint64_t start = footerAt_;
  std::uint64_t newFooterAt = start + bitmapBytes_ + blockSize_;
  // Tested before anything is written, so it is returned without Fail and the step can still
  // commit.
  if (start / kSector > 0xFFFFFFFEu) return kDiskFull;  // the table cannot point there
  Bitmap empty(bitmapBytes_, 0);
  std::uint8_t entry[4];
  vhd::Put32(entry, static_cast<std::uint32_t>(start / kSector));
  // This overwrites the footer's old place, and the next write puts the footer behind the new
  // block. An error in any of the three leaves the file's metadata half changed, hence Fail.
  if (int rc = file_.Write(start, empty.data(), empty.size())) return Fail(rc);
  if (int rc = file_.Write(newFooterAt, footer_.data(), footer_.size())) return Fail(rc);
  if (int rc = file_.Write(tableOffset_ + 4 * std::uint64_t{block}, entry, sizeof entry)) return Fail(rc);
  // Memory follows only when all three writes have succeeded, so table_ never points to a block
  // whose allocation failed.
  table_[block] = static_cast<std::uint32_t>(start / kSector);
  bitmaps_[block] = std::move(empty);
  allocated_.push_back(block);
  footerAt_ = newFooterAt;
  return 0;
}

int DynamicVhd::MarkWritten(std::uint32_t block, std::uint64_t firstSector, std::uint64_t endSector) {
  Bitmap* bitmap = nullptr;
  if (int rc = LoadBitmap(block, bitmap)) return rc;
  // All ones stands for "no sector changed yet".
  std::uint64_t firstChanged = ~std::uint64_t{0}, lastChanged = 0;
  for (std::uint64_t sector = firstSector; sector < endSector; ++sector) {
    if (Bit(*bitmap, sector)) continue;
    // The copy must be taken before the first bit is set, or ForgetStep would restore a changed
    // bitmap. If every sector was present already, nothing is copied or written.
    if (firstChanged == ~std::uint64_t{0}) {
      firstChanged = sector;
      bitmapsBefore_.emplace(block, *bitmap);  // keeps the oldest
    }
    (*bitmap)[sector / 8] = static_cast<std::uint8_t>((*bitmap)[sector / 8] | (0x80 >> (sector % 8)));
    lastChanged = sector;
  }
  if (firstChanged == ~std::uint64_t{0}) return 0;
  // Only the bitmap's sectors that changed.
  std::uint64_t from = firstChanged / 8 / kSector * kSector;
  std::uint64_t to = (lastChanged / 8 / kSector + 1) * kSector;
  if (int rc =
          file_.Write(BlockStart(block) + from, bitmap->data() + from, static_cast<std::size_t>(to - from)))
    return Fail(rc);
  return 0;
}

// Writes one stretch that lies within a single block and is not empty, as Put cuts it. The data
// goes first and the bitmap after it, so a sector is not marked present when its bytes failed to
// be written.
int DynamicVhd::PutInBlock(std::uint32_t block, std::uint64_t within, const std::uint8_t* data,
                           std::size_t size, bool fresh) {
  if (table_[block] == vhd::kUnusedBlock) {
    if (int rc = Allocate(block)) return rc;
  }
  Bitmap* bitmap = nullptr;
  if (int rc = LoadBitmap(block, bitmap)) return rc;
  std::uint64_t firstSector = within / kSector;
  // Rounds up to the sector after the last one touched: with sectors of 512 bytes, 100 bytes at
  // 700 give first 1 and end 2, one sector.
  std::uint64_t endSector = (within + size + kSector - 1) / kSector;
  // A sector not yet present is zeros, whatever the file holds there: a
  // part of one is written whole.
  std::uint64_t from = within, to = within + size;
  std::vector<std::uint8_t> whole;
  const std::uint8_t* bytes = data;
  // Only absent sectors need filling out; in a present one the bytes around the new data are valid
  // and stay. For 100 bytes at 700 in an absent sector of 512, from becomes 512 and to 1024, with
  // the data at 188 in the zeroed buffer.
  bool headPartial = within % kSector != 0 && !Bit(*bitmap, firstSector);
  bool tailPartial = to % kSector != 0 && !Bit(*bitmap, endSector - 1);
  if (headPartial || tailPartial) {
    if (headPartial) from = firstSector * kSector;
    if (tailPartial) to = endSector * kSector;
    whole.assign(static_cast<std::size_t>(to - from), 0);
    std::memcpy(whole.data() + (within - from), data, size);
    bytes = whole.data();
  }
  std::size_t length = static_cast<std::size_t>(to - from);
  int rc = fresh ? file_.WriteFresh(DataStart(block) + from, bytes, length)
                 : file_.Write(DataStart(block) + from, bytes, length);
  if (rc) return fresh ? rc : Fail(rc);  // fresh bytes that failed are referred to by nothing
  return MarkWritten(block, firstSector, endSector);
}

// Cuts the request at block boundaries. A size of 0 writes nothing, so PutInBlock gets at least
// one byte. An error on a later block leaves the parts already put in the step.
int DynamicVhd::Put(std::uint64_t offset, const std::uint8_t* data, std::size_t size, bool fresh) {
  if (failed_) return failed_;
  if (!file_.Writable()) return dos_error::kWriteProtected;
  if (!InRange(offset, size, size_)) return dos_error::kMediaError;
  while (size > 0) {
    auto block = static_cast<std::uint32_t>(offset / blockSize_);
    std::uint64_t within = offset % blockSize_;
    std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, blockSize_ - within));
    if (int rc = PutInBlock(block, within, data, part, fresh)) return rc;
    data += part;
    offset += part;
    size -= part;
  }
  return 0;
}

void DynamicVhd::ForgetStep() {
  // Must come before the bitmaps are restored. A block allocated in this step may have a saved
  // bitmap too, and the loop below tells by its unused entry that it is to be skipped.
  for (std::uint32_t block : allocated_) {
    table_[block] = vhd::kUnusedBlock;
    bitmaps_.erase(block);
  }
  for (auto& [block, bitmap] : bitmapsBefore_)
    if (table_[block] != vhd::kUnusedBlock) bitmaps_[block] = std::move(bitmap);
  // The next Allocate then starts again where the committed footer lies.
  footerAt_ = committedFooterAt_;
  allocated_.clear();
  bitmapsBefore_.clear();
}

int DynamicVhd::Commit() {
  // A step with a failed metadata write is stopped before the file's own commit is called.
  if (failed_) return failed_;
  if (int rc = file_.Commit()) {
    ForgetStep();
    return rc;
  }
  // The step's state becomes the one a later failure returns to.
  committedFooterAt_ = footerAt_;
  allocated_.clear();
  bitmapsBefore_.clear();
  return 0;
}

std::unique_ptr<BlockDevice> OpenDynamic(std::unique_ptr<BlockDevice> owner, BlockDevice& file,
                                         const vhd::Footer& footer, std::span<const std::uint8_t> tail,
                                         std::string& why) {
  std::uint64_t fileSize = file.Size();
  std::array<std::uint8_t, kFooterSize> copy;
  if (file.Read(0, copy.data(), copy.size()) != 0 || !std::equal(copy.begin(), copy.end(), tail.begin())) {
    why = "its footer and the footer's copy at its start differ";
    return nullptr;
  }
  // Tested in two parts so that neither an offset beyond the file nor the subtraction can wrap.
  if (footer.dataOffset > fileSize || vhd::kHeaderSize > fileSize - footer.dataOffset) {
    why = "its dynamic disk header lies outside the file";
    return nullptr;
  }
  std::array<std::uint8_t, vhd::kHeaderSize> headerBytes;
  if (file.Read(footer.dataOffset, headerBytes.data(), headerBytes.size()) != 0) {
    why = "its dynamic disk header cannot be read";
    return nullptr;
  }
  auto header = vhd::DecodeDynamicHeader(headerBytes, why);
  if (!header) return nullptr;
  // Refused only after the header is decoded, because the message names the parent from it.
  if (footer.type == static_cast<std::uint32_t>(vhd::DiskType::kDifferencing)) {
    why = "it is a differencing VHD, which needs its parent " +
          (header->parentName.empty() ? std::string("(unnamed)") : header->parentName) +
          "; merge the two into one VHD first";
    return nullptr;
  }
  // An empty string means no problem. The table's place is checked before its size is used for the
  // buffer below.
  if (why = vhd::CheckTablePlace(footer, *header, fileSize); !why.empty()) return nullptr;
  std::vector<std::uint8_t> tableBytes(static_cast<std::size_t>(vhd::TableBytes(header->maxTableEntries)));
  if (file.Read(header->tableOffset, tableBytes.data(), tableBytes.size()) != 0) {
    why = "its block table cannot be read";
    return nullptr;
  }
  auto table = vhd::DecodeTable(tableBytes, header->maxTableEntries);
  // DynamicVhd indexes the table by offset / blockSize_ without a test of its own, so the table
  // must cover the whole disk by the time it is made.
  if (why = vhd::CheckDynamicLayout(footer, *header, table, fileSize); !why.empty()) return nullptr;
  return std::make_unique<DynamicVhd>(std::move(owner), file, tail, footer, *header, std::move(table),
                                      fileSize);
}

// The disk of file; owner, when not null, is the file and goes to the disk.
std::unique_ptr<BlockDevice> Open(std::unique_ptr<BlockDevice> owner, BlockDevice& file, std::string& why) {
  std::uint64_t fileSize = file.Size();
  std::array<std::uint8_t, kFooterSize> tail{};
  // The size test must come first, or the offset of the footer would wrap for a tiny file.
  if (fileSize < kFooterSize || file.Read(fileSize - kFooterSize, tail.data(), tail.size()) != 0 ||
      !vhd::HasFooterCookie(tail)) {
    why = "its footer at the end of the file is missing (the file may be cut short)";
    return nullptr;
  }
  auto footer = vhd::DecodeFooter(tail, why);
  if (!footer) return nullptr;
  if (footer->type == static_cast<std::uint32_t>(vhd::DiskType::kFixed)) {
    if (footer->currentSize > fileSize - kFooterSize) {
      why = "its disk of " + std::to_string(footer->currentSize) + " bytes does not fit in the file";
      return nullptr;
    }
    return std::make_unique<FixedVhd>(std::move(owner), file, footer->currentSize);
  }
  // Every type but fixed goes this way; OpenDynamic sorts out the differencing ones.
  return OpenDynamic(std::move(owner), file, *footer, tail, why);
}

}  // namespace

bool IsVhdFile(BlockDevice& file) {
  std::array<std::uint8_t, kFooterSize> bytes;
  if (file.Size() < kFooterSize) return false;
  if (file.Read(file.Size() - kFooterSize, bytes.data(), bytes.size()) == 0 && vhd::HasFooterCookie(bytes))
    return true;
  // A footer's copy at the start is enough to claim the file. A dynamic VHD that has lost its end
  // is thus reported by Open as lacking its footer, not taken for another kind of image.
  return file.Read(0, bytes.data(), bytes.size()) == 0 && vhd::HasFooterCookie(bytes);
}

// The file is only lent here and must outlive the disk returned.
std::unique_ptr<BlockDevice> OpenVhdDisk(BlockDevice& file, std::string& why) {
  return Open(nullptr, file, why);
}

std::unique_ptr<BlockDevice> OpenVhdDisk(std::unique_ptr<BlockDevice> file, std::string& why) {
  // Taken before the move: within the call, file could already be empty when it is dereferenced.
  BlockDevice& below = *file;
  return Open(std::move(file), below, why);
}

}  // namespace kt::platform
