// Crash safety of the journaled image for real: a child process makes many
// steps and is killed with SIGKILL, at each host I/O in turn and at random
// times; after every kill the next open must find each step whole or not
// at all, and the fresh data the last step refers to intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives/hard_disk/hard_disk_image.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kSectors = 200;
constexpr std::uint64_t kMetadataSectors = 60;
constexpr std::uint64_t kFreshArea = 100;  // two areas of 20 sectors
constexpr std::uint64_t kFreshSectors = 20;

std::uint8_t Byte(std::uint64_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// What step k writes through Write: sector 0 (its number and which fresh
// area it refers to), three scattered sectors and an unaligned run.
template <typename Put>
void StepWrites(std::uint32_t k, Put put) {
  Bytes head(512, Byte(k * 3));
  std::memcpy(head.data(), &k, sizeof k);
  head[4] = Byte(k % 2);
  put(0, head);
  for (std::uint64_t sector : {(k * 7) % 50 + 1, (k * 13) % 50 + 1, (k * 3 + 5) % 50 + 1})
    put(sector * 512, Bytes(512, Byte(k * 31 + sector)));
  Bytes run(400);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = Byte(k + i);
  put(55 * 512 + 300, run);
}

Bytes FreshData(std::uint32_t k) {
  Bytes data(kFreshSectors * 512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = Byte(k * 17 + i / 512);
  return data;
}

Bytes InitialMetadata() {
  Bytes image(kMetadataSectors * 512);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = Byte(i / 512);
  return image;
}

// The metadata after steps 1..count, replayed in memory.
Bytes ExpectedMetadata(std::uint32_t count) {
  Bytes image = InitialMetadata();
  for (std::uint32_t k = 1; k <= count; ++k)
    StepWrites(k, [&](std::uint64_t at, const Bytes& bytes) {
      std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(at));
    });
  return image;
}

int MakeSteps(const std::string& path, JournalOptions options, int report, std::uint32_t steps) {
  std::string problem;
  auto image = OpenHardDiskImage(path, problem, std::move(options));
  if (!image) return 10;
  BlockDevice& device = image->Device();
  std::uint32_t done = 0;
  if (device.Read(0, &done, sizeof done) != 0) return 11;
  for (std::uint32_t k = done + 1; k <= done + steps; ++k) {
    Bytes fresh = FreshData(k);
    if (device.WriteFresh((kFreshArea + (k % 2) * kFreshSectors) * 512, fresh.data(), fresh.size()))
      return 12;
    int rc = 0;
    StepWrites(k, [&](std::uint64_t at, const Bytes& bytes) {
      rc = rc ? rc : device.Write(at, bytes.data(), bytes.size());
    });
    if (rc || device.Commit()) return 13;
    if (write(report, &k, sizeof k) != sizeof k) return 14;
  }
  return image->Flush() ? 15 : 0;
}

class JournalCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes image((1 + kSectors) * 512, 0);
    Bytes metadata = InitialMetadata();
    std::copy(metadata.begin(), metadata.end(), image.begin() + 512);
    image[446 + 4] = 0x06;
    image[446 + 8] = 1;
    image[446 + 12] = kSectors;
    image[510] = 0x55;
    image[511] = 0xAA;
    kt::test::WriteFile(path_, std::string(image.begin(), image.end()));
  }

  // Runs a child that makes steps until killed: by its hook at its
  // killAt-th host I/O, or by us once it has reported `steps` steps and
  // `delay` more has passed (which only spreads the kills over a step);
  // returns the last step it saw committed, or before when it saw none.
  std::uint32_t RunChild(std::uint32_t before, std::size_t buffer, int killAt, std::uint32_t steps = 0,
                         std::chrono::microseconds delay = {}) {
    int pipes[2];
    EXPECT_EQ(pipe(pipes), 0);
    pid_t child = fork();
    if (child == 0) {
      close(pipes[0]);
      JournalOptions options;
      options.maxBufferedBytes = buffer;
      int seen = 0;
      options.hook = [&](JournalEvent event) {
        if (event == JournalEvent::kHostIo && ++seen == killAt) raise(SIGKILL);
        return 0;
      };
      _exit(MakeSteps(path_.string(), options, pipes[1], killAt > 0 ? 1000 : 100000));
    }
    close(pipes[1]);
    std::uint32_t last = before, got = 0;
    if (killAt == 0) {
      for (std::uint32_t k = 0; k < steps; ++k)
        EXPECT_EQ(read(pipes[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
      std::this_thread::sleep_for(delay);
      kill(child, SIGKILL);
    }
    while (read(pipes[0], &got, sizeof got) == sizeof got) last = got;
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    return last;
  }

  // The image holds steps 1..K for K the last step reported or the one
  // after it, exactly; and step K's fresh data.
  void CheckAllOrNothing(std::uint32_t reported, const std::string& what, std::uint32_t& count) {
    std::string problem;
    auto image = OpenHardDiskImage(path_.string(), problem);
    ASSERT_TRUE(image) << problem;
    Bytes metadata(kMetadataSectors * 512);
    ASSERT_EQ(image->Device().Read(0, metadata.data(), metadata.size()), 0);
    std::memcpy(&count, metadata.data(), sizeof count);
    ASSERT_TRUE(count == reported || count == reported + 1)
        << what << ": holds " << count << ", reported " << reported;
    ASSERT_EQ(metadata, ExpectedMetadata(count)) << what << ": step " << count << " is not whole";
    if (count > 0) {
      Bytes fresh(kFreshSectors * 512);
      ASSERT_EQ(
          image->Device().Read((kFreshArea + (count % 2) * kFreshSectors) * 512, fresh.data(), fresh.size()),
          0);
      ASSERT_EQ(fresh, FreshData(count)) << what << ": the fresh data step " << count << " refers to";
    }
  }

  kt::test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "disk.img";
};

TEST_F(JournalCrash, KilledAtEveryHostIoEachStepIsWholeOrAbsent) {
  // One buffer holds a step; the small one spills each step into three
  // journal segments.
  for (std::size_t buffer : {std::size_t{1} << 20, std::size_t{2} * 512}) {
    SetUp();
    std::uint32_t count = 0;
    for (int killAt = 1; killAt <= 90; ++killAt) {
      std::uint32_t reported = RunChild(count, buffer, killAt);
      std::string what = "buffer " + std::to_string(buffer) + ", killed at I/O " + std::to_string(killAt);
      CheckAllOrNothing(reported, what, count);
      if (HasFatalFailure()) return;
    }
  }
}

// Each child is killed once it has committed a few steps, at a random
// moment of the step after: what counts is where the kill lands, not how
// much a loaded machine got done in a given time.
TEST_F(JournalCrash, KilledAtRandomTimesEachStepIsWholeOrAbsent) {
  std::mt19937 random(20261220);
  std::uint32_t count = 0;
  for (int round = 0; round < 40; ++round) {
    std::size_t buffer = round % 2 ? std::size_t{1} << 20 : std::size_t{3} * 512;
    std::uint32_t steps = 1 + static_cast<std::uint32_t>(random() % 3);
    std::uint32_t reported = RunChild(count, buffer, 0, steps, std::chrono::microseconds(random() % 20000));
    EXPECT_GE(reported, count + steps) << "round " << round << ": the child's reports";
    CheckAllOrNothing(reported, "round " + std::to_string(round), count);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
