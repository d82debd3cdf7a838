// Archive expansion on arbitrary bytes, into a sink that holds the members
// in memory within a byte budget: every member the expander passes on is a
// path of DOS names inside the directory, every call comes in its order,
// and a full disk or damaged data never counts as a whole expansion.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_input.h"
#include "platform/archives/archive_expander.h"
#include "platform/dos_words/dos_name.h"

namespace {

using namespace kt::platform;

constexpr std::size_t kBudget = 1 << 20;

bool IsDevice(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  for (std::string_view device :
       {"CON", "NUL", "AUX", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"})
    if (base == device) return true;
  return false;
}

// Each '\'-separated level an upper-case 8.3 name and no device.
bool IsMemberPath(std::string_view path) {
  if (path.empty()) return false;
  for (;;) {
    std::size_t cut = path.find('\\');
    std::string_view component = path.substr(0, cut);
    if (!IsExactDosName(component) || ToDosName(component) != component || IsDevice(component)) return false;
    if (cut == std::string_view::npos) return true;
    path.remove_prefix(cut + 1);
  }
}

std::string ParentOf(std::string_view path) {
  std::size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

class BudgetSink : public MemberSink {
 public:
  int MakeDirectory(std::string_view path) override {
    KT_FUZZ_CHECK(!open_, "no directory is made while a file is open");
    KT_FUZZ_CHECK(IsMemberPath(path), "a directory path of DOS names inside the directory");
    std::string parent = ParentOf(path);
    KT_FUZZ_CHECK(parent.empty() || directories_.contains(parent), "a directory's parent is made first");
    if (files_.contains(std::string(path))) return 5;  // a file of that name is there
    directories_.insert(std::string(path));
    return 0;
  }
  int BeginFile(std::string_view path, const kt::platform::MemberInfo&) override {
    KT_FUZZ_CHECK(!open_, "a file begun while another is open");
    KT_FUZZ_CHECK(IsMemberPath(path), "a file path of DOS names inside the directory");
    std::string parent = ParentOf(path);
    KT_FUZZ_CHECK(parent.empty() || directories_.contains(parent), "a file's directory is made first");
    if (directories_.contains(std::string(path))) return 5;  // a directory of that name is there
    open_ = true;
    path_ = path;
    return 0;
  }
  int Write(const void*, std::size_t size) override {
    KT_FUZZ_CHECK(open_, "a write with no file open");
    KT_FUZZ_CHECK(!full_, "a write after the disk was full");
    if (used_ + size > kBudget) {
      full_ = true;
      return kDiskFull;
    }
    used_ += size;
    return 0;
  }
  int Commit() override {
    KT_FUZZ_CHECK(open_, "a commit with no file open");
    open_ = false;
    files_.insert(path_);
    return 0;
  }
  void Abandon() override {
    KT_FUZZ_CHECK(open_, "an abandon with no file open");
    open_ = false;
  }

  bool open_ = false;
  bool full_ = false;
  std::size_t used_ = 0;
  std::string path_;
  std::set<std::string> directories_;
  std::set<std::string> files_;
};

// The input as an archive file, read from memory.

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kt::fuzz::MemorySource source(data, size);
  BudgetSink sink;
  bool sawDamage = false;
  auto tty = [&](std::string_view line) {
    KT_FUZZ_CHECK(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n", "a line ends in CR LF");
    KT_FUZZ_CHECK(line.size() <= 81, "a line fits the screen");
    if (line.starts_with("Archive is damaged") || line.starts_with("Disk full")) sawDamage = true;
  };
  ExpandOutcome outcome = ExpandArchive(source, sink, tty, ProgressListener{});
  KT_FUZZ_CHECK(!sink.open_, "the expansion ends with no file left open");
  if (!outcome.isArchive) {
    KT_FUZZ_CHECK(!outcome.complete, "a file that is no archive is no whole expansion");
    KT_FUZZ_CHECK(sink.files_.empty() && sink.directories_.empty(), "nothing written for no archive");
  }
  if (sink.full_ || sawDamage)
    KT_FUZZ_CHECK(!outcome.complete, "a full disk or damage is no whole expansion");
  return 0;
}
