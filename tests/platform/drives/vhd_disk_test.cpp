// VHD disks made by qemu-img, read and written here and read back by
// qemu-img: fixed and dynamic, made new or converted from raw images; the
// damaged ones refused.
#include "platform/drives/disk_formats/vhd_disk.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kt::platform::BlockDevice;
using Bytes = std::vector<std::uint8_t>;

// Checks the VHD code against qemu-img in both directions. Shell runs qemu-img to make an image,
// Load brings it into a StepFile, and OpenVhdDisk gives the disk that the tests read and write.
// Writes reach the StepFile's working bytes at once but its committed bytes only after Commit, so
// a test commits before it saves Committed() for qemu-img to read back. The last test patches a
// good image byte by byte and expects each damaged one to be refused with its own reason.
int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string text;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
  int status = pclose(pipe);
  if (output) *output = text;
  // A command ended by a signal has no exit code and gives -1, which no caller mistakes for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes Load(const fs::path& file) {
  std::string text = kt::test::ReadFile(file);
  return Bytes(text.begin(), text.end());
}
void Save(const fs::path& file, const Bytes& bytes) {
  kt::test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

// A whole file in memory with the step rules of the journaled image: writes
// show at once, a commit keeps them, a failed commit undoes the step.
class StepFile : public BlockDevice {
 public:
  // Members are initialised in the order they are declared, so committed_ copies the bytes before
  // working_ moves them away. Swapping the two declarations would leave committed_ built from a
  // moved-from vector.
  explicit StepFile(Bytes bytes) : committed_(bytes), working_(std::move(bytes)) {}
  std::uint64_t Size() const override { return working_.size(); }
  bool Writable() const override { return true; }
  int Read(std::uint64_t offset, void* data, std::size_t size) override {
    // The offset is checked first so that the subtraction cannot wrap; adding offset and size
    // could overflow instead. A read that reaches past the end fails whole, with nothing copied.
    if (offset > working_.size() || size > working_.size() - offset)
      return kt::platform::dos_error::kMediaError;
    std::memcpy(data, working_.data() + offset, size);
    return 0;
  }
  int Write(std::uint64_t offset, const void* data, std::size_t size) override {
    ++writes;
    return Put(offset, data, size);
  }
  // Behaves like Write and differs only in its counter.
  int WriteFresh(std::uint64_t offset, const void* data, std::size_t size) override {
    ++freshWrites;
    return Put(offset, data, size);
  }
  int Commit() override {
    // Fails once and clears itself, so the next commit succeeds. Restoring working_ also takes
    // back any growth of the file since the last commit.
    if (failCommit) {
      failCommit = false;
      working_ = committed_;
      return kt::platform::dos_error::kMediaError;
    }
    committed_ = working_;
    return 0;
  }
  // Refers to the live member, so a later commit changes what an earlier caller holds.
  const Bytes& Committed() const { return committed_; }

  bool failCommit = false;
  int writes = 0, freshWrites = 0;

 private:
  int Put(std::uint64_t offset, const void* data, std::size_t size) {
    // A write past the end grows the file, with zeros in any gap, which is how a dynamic disk gets
    // room for new blocks.
    if (offset + size > working_.size()) working_.resize(offset + size);
    std::memcpy(working_.data() + offset, data, size);
    return 0;
  }
  Bytes committed_, working_;
};

class VhdDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip during SetUp keeps the test body from running at all.
    if (Shell("command -v qemu-img") != 0) GTEST_SKIP() << "needs qemu-img (package qemu-utils)";
  }
  fs::path Path(const std::string& name) { return dir_ / name; }
  // qemu-img's idea of the disk: its size and its bytes.
  std::uint64_t VirtualSize(const fs::path& image) {
    std::string info;
    EXPECT_EQ(Shell("qemu-img info -f vpc --output=json " + image.string(), &info), 0) << info;
    auto at = info.find("\"virtual-size\": ");
    // 16 is the length of the searched key with its quotes, colon and space; stoull then stops at
    // the first character that is no digit.
    return at == std::string::npos ? 0 : std::stoull(info.substr(at + 16));
  }
  Bytes AsRaw(const fs::path& image) {
    // Every call overwrites the same file, which does no harm because the bytes are loaded before
    // returning.
    fs::path raw = Path("back.raw");
    std::string output;
    EXPECT_EQ(Shell("qemu-img convert -f vpc -O raw " + image.string() + " " + raw.string(), &output), 0)
        << output;
    return Load(raw);
  }
  Bytes ReadAll(BlockDevice& disk) {
    Bytes bytes(disk.Size());
    EXPECT_EQ(disk.Read(0, bytes.data(), bytes.size()), 0);
    return bytes;
  }
  kt::test::TempDir dir_;
};

// Writes the journaled way and the fresh way, across block boundaries, in
// parts of sectors, into blocks present and absent.
struct Piece {
  // Offset and size are in bytes of the virtual disk; fresh selects WriteFresh over Write.
  std::uint64_t offset;
  std::size_t size;
  bool fresh;
};
const Piece kPieces[] = {
    {0, 512, false},                        // the MBR's place
    {700, 100, false},                      // part of a sector not present
    {(2u << 20) - 1024, 4096, true},        // across blocks 0 and 1
    {(6u << 20) + 3, 10, false},            // a sliver in block 3
    {(6u << 20) + 600, 1 << 16, true},      // beside it, unaligned
    {(4u << 20) + 512 * 7, 512 * 3, true},  // block 2 alone
};

// Mirrors each write in expected, which must be as large as the disk. The pieces do not overlap,
// and each gets its own seed, so data landing in the wrong place shows up as a difference. A
// failed assertion here ends only this function, not the calling test.
void Apply(BlockDevice& disk, Bytes& expected, std::uint32_t seed) {
  for (const Piece& piece : kPieces) {
    std::string noise = kt::test::NoiseOf(piece.size, seed++);
    std::memcpy(expected.data() + piece.offset, noise.data(), piece.size);
    int rc = piece.fresh ? disk.WriteFresh(piece.offset, noise.data(), piece.size)
                         : disk.Write(piece.offset, noise.data(), piece.size);
    ASSERT_EQ(rc, 0) << piece.offset;
  }
}

TEST_F(VhdDisk, QemuImagesReadAsQemuReadsThem) {
  // A raw disk with bytes in blocks 0 and 2, converted to both kinds.
  Bytes raw(8u << 20, 0);
  std::string noise = kt::test::NoiseOf(3u << 20, 7);
  std::memcpy(raw.data() + 1000, noise.data(), 1u << 20);
  // From 5 MiB to 7 MiB, so it starts in the middle of block 2 and runs on into block 3. Block 1
  // stays all zeros.
  std::memcpy(raw.data() + (5u << 20), noise.data() + (1u << 20), 2u << 20);
  Save(Path("disk.raw"), raw);
  for (const char* subformat : {"dynamic", "fixed"}) {
    fs::path image = Path(std::string(subformat) + ".vhd");
    ASSERT_EQ(Shell("qemu-img convert -O vpc -o subformat=" + std::string(subformat) + " " +
                    Path("disk.raw").string() + " " + image.string()),
              0);
    StepFile file(Load(image));
    ASSERT_TRUE(kt::platform::IsVhdFile(file)) << subformat;
    std::string why;
    auto disk = kt::platform::OpenVhdDisk(file, why);
    ASSERT_TRUE(disk) << subformat << ": " << why;
    // The size is compared with what qemu-img reports, not with the 8 MiB of the raw file.
    EXPECT_EQ(disk->Size(), VirtualSize(image)) << subformat;
    EXPECT_EQ(ReadAll(*disk), AsRaw(image)) << subformat;
  }
  StepFile plain(raw);
  // A raw disk ends in zeros, not in a VHD footer, so it must not be taken for one.
  EXPECT_FALSE(kt::platform::IsVhdFile(plain));
}

TEST_F(VhdDisk, WritesReadBackInQemuAndHere) {
  for (const char* subformat : {"dynamic", "fixed"}) {
    fs::path image = Path(std::string(subformat) + ".vhd");
    ASSERT_EQ(Shell("qemu-img create -q -f vpc -o subformat=" + std::string(subformat) + " " +
                    image.string() + " 10M"),
              0);
    std::uint64_t size = VirtualSize(image);
    Bytes original = Load(image);
    StepFile file(original);
    std::string why;
    auto disk = kt::platform::OpenVhdDisk(file, why);
    ASSERT_TRUE(disk) << why;
    // A new disk reads as zeros, including the blocks a dynamic one does not hold yet.
    Bytes expected(disk->Size(), 0);
    Apply(*disk, expected, 1);
    // The disk must show its own writes before they are committed.
    EXPECT_EQ(ReadAll(*disk), expected) << subformat << ": before the commit";
    ASSERT_EQ(disk->Commit(), 0);
    Save(image, file.Committed());

    EXPECT_EQ(VirtualSize(image), size) << subformat;
    bool fixed = std::string(subformat) == "fixed";
    EXPECT_EQ(AsRaw(image), expected) << subformat;
    const Bytes& written = file.Committed();
    if (fixed) {
      EXPECT_EQ(written.size(), original.size());
      // A fixed disk's data lies at places already in the file, so neither its length nor its last
      // sector may change.
      EXPECT_TRUE(std::equal(original.end() - 512, original.end(), written.end() - 512)) << "footer touched";
    } else {
      // Four blocks of 2 MB, each with its bitmap, and the footer moved.
      EXPECT_EQ(written.size(), original.size() + 4 * ((2u << 20) + 512));
      // A dynamic disk keeps a copy of the footer in its first sector, and the two must still
      // match after the original has moved.
      EXPECT_TRUE(std::equal(written.begin(), written.begin() + 512, written.end() - 512));
    }
    // Opening the committed bytes afresh shows that nothing depended on state held by the first
    // disk object.
    StepFile again(written);
    auto reopened = kt::platform::OpenVhdDisk(again, why);
    ASSERT_TRUE(reopened) << subformat << ": " << why;
    EXPECT_EQ(ReadAll(*reopened), expected) << subformat;
  }
}

TEST_F(VhdDisk, SectorBitmapsMarkWhatWasWritten) {
  fs::path image = Path("d.vhd");
  ASSERT_EQ(Shell("qemu-img create -q -f vpc " + image.string() + " 10M"), 0);
  StepFile file(Load(image));
  std::string why;
  auto disk = kt::platform::OpenVhdDisk(file, why);
  ASSERT_TRUE(disk) << why;
  const char data[] = "sector nine";
  // Starts 100 bytes into sector 9 and writes 12 bytes, the closing zero included, so it stays
  // within that one sector.
  ASSERT_EQ(disk->Write(9 * 512 + 100, data, sizeof data), 0);
  ASSERT_EQ(disk->Commit(), 0);
  const Bytes& bytes = file.Committed();
  // The table's first entry points at the block's bitmap; sector 9 is the
  // second byte's second-highest bit.
  std::uint32_t entry = (bytes[1536] << 24) | (bytes[1537] << 16) | (bytes[1538] << 8) | bytes[1539];
  std::uint64_t bitmap = std::uint64_t{entry} * 512;
  EXPECT_EQ(bytes[bitmap], 0);
  // Sector 9 is in byte 9 / 8 = 1, and with the highest bit first its bit is 7 - 9 % 8 = 6, or
  // 0x40.
  EXPECT_EQ(bytes[bitmap + 1], 0x40);
  for (std::size_t k = 2; k < 512; ++k) ASSERT_EQ(bytes[bitmap + k], 0) << k;
  // The block's data starts right after its 512-byte bitmap.
  EXPECT_EQ(std::memcmp(bytes.data() + bitmap + 512 + 9 * 512 + 100, data, sizeof data), 0);
}

TEST_F(VhdDisk, FailedCommitForgetsTheBlocksItAdded) {
  fs::path image = Path("d.vhd");
  ASSERT_EQ(Shell("qemu-img create -q -f vpc " + image.string() + " 10M"), 0);
  // Taken now because the image is overwritten with the committed bytes further down.
  const std::size_t before = fs::file_size(image);
  StepFile file(Load(image));
  std::string why;
  auto disk = kt::platform::OpenVhdDisk(file, why);
  ASSERT_TRUE(disk) << why;
  std::string lost = kt::test::NoiseOf(4096, 3), kept = kt::test::NoiseOf(4096, 4);
  ASSERT_EQ(disk->WriteFresh(0, lost.data(), lost.size()), 0);
  file.failCommit = true;
  // The StepFile has dropped the added block, so the disk must forget its own record of it as
  // well. Otherwise a later write could build on a block that is no longer in the file.
  ASSERT_NE(disk->Commit(), 0);
  // The same place again, after the block the step had put there is gone.
  ASSERT_EQ(disk->WriteFresh(5u << 20, kept.data(), kept.size()), 0);
  ASSERT_EQ(disk->Commit(), 0);
  Save(image, file.Committed());
  // Zeros at offset 0 too: the data of the failed step must not come back.
  Bytes expected(disk->Size(), 0);
  std::memcpy(expected.data() + (5u << 20), kept.data(), kept.size());
  EXPECT_EQ(AsRaw(image), expected);
  EXPECT_EQ(file.Committed().size(), before + (2u << 20) + 512) << "one block, not two";
  StepFile again(file.Committed());
  ASSERT_TRUE(kt::platform::OpenVhdDisk(again, why)) << why;
}

// Big-endian fields and the format's checksum, written by hand.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  // High byte first: 0x00100000 becomes 00 10 00 00.
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}
// Sums every byte of the structure except the four of the checksum itself and stores the
// complement. checksumAt counts from start, not from the beginning of the file.
void Reseal(Bytes& bytes, std::size_t start, std::size_t size, std::size_t checksumAt) {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < size; ++k)
    if (k < checksumAt || k >= checksumAt + 4) sum += bytes[start + k];
  Put32(bytes, start + checksumAt, ~sum);
}
// Edits belong in the copy at the start of the file: that one is sealed and then copied over the
// last sector, so both footers agree.
void ResealFooters(Bytes& bytes) {
  Reseal(bytes, 0, 512, 64);
  std::copy(bytes.begin(), bytes.begin() + 512, bytes.end() - 512);
}

TEST_F(VhdDisk, DamagedOrDependentDisksAreRefused) {
  Bytes raw(8u << 20, 0);
  // Offset 4 MiB + 5 is in block 2, so block 1 is absent and the cases below can put a false entry
  // in its slot.
  raw[0] = raw[(4u << 20) + 5] = 1;  // blocks 0 and 2 present
  Save(Path("disk.raw"), raw);
  fs::path image = Path("d.vhd");
  ASSERT_EQ(Shell("qemu-img convert -O vpc " + Path("disk.raw").string() + " " + image.string()), 0);
  const Bytes good = Load(image);
  // Byte 1536 is sector 3, the value the entry into the table uses. Both are constants, so the
  // lambdas can use them without a capture.
  const std::size_t table = 1536, header = 512;
  struct Case {
    const char* what;
    // A plain function pointer, which only lambdas without captures convert to.
    void (*damage)(Bytes&);
    // Only a part of the message, looked for anywhere in it.
    const char* why;
  } cases[] = {
      {"footer checksum", [](Bytes& b) { b[b.size() - 512 + 40] ^= 1; }, "footer's checksum is wrong"},
      {"header checksum", [](Bytes& b) { b[header + 33] ^= 1; }, "header's checksum is wrong"},
      {"entry beyond the file", [](Bytes& b) { Put32(b, table + 4, 0x00100000); }, "block 1 lies beyond"},
      {"entry into another block",
       [](Bytes& b) {
         std::uint32_t first = (b[table] << 24) | (b[table + 1] << 16) | (b[table + 2] << 8) | b[table + 3];
         // Eight sectors past the start of block 0, so block 1 would begin inside it.
         Put32(b, table + 4, first + 8);
       },
       "overlaps block 0"},
      {"entry into the table", [](Bytes& b) { Put32(b, table + 4, 3); }, "overlaps its block table"},
      {"footer copy differs", [](Bytes& b) { b[24] ^= 1; }, "footer's copy"},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 512); }, "footer at the end of the file is missing"},
      {"differencing",
       [](Bytes& b) {
         // Offset 60 holds the disk type. Both footers are sealed again afterwards, so the disk is
         // refused for its type and not for a checksum.
         Put32(b, 60, 4);
         ResealFooters(b);
         const char* parent = "base.vhd";
         // The parent's name is UTF-16 with the high byte first, so each letter goes into the
         // second byte of its pair: 'b' at 65, 'a' at 67.
         for (int k = 0; parent[k]; ++k) b[header + 64 + 2 * k + 1] = static_cast<std::uint8_t>(parent[k]);
         Reseal(b, header, 1024, 36);
       },
       "differencing VHD, which needs its parent base.vhd"},
      {"unknown type",
       [](Bytes& b) {
         Put32(b, 60, 5);
         ResealFooters(b);
       },
       "disk type 5"},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.damage(bytes);
    StepFile file(bytes);
    std::string why;
    EXPECT_FALSE(kt::platform::OpenVhdDisk(file, why)) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    // Refusing a disk must leave the file untouched.
    EXPECT_EQ(file.writes + file.freshWrites, 0) << c.what;
  }
  // The undamaged image opens, so the refusals above come from the damage alone.
  StepFile file(good);
  std::string why;
  EXPECT_TRUE(kt::platform::OpenVhdDisk(file, why)) << why;
}

}  // namespace
