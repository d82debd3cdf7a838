// The whole installation's progress on the status line.
#include "app/install_progress.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace kt::app {
namespace {

// Long work is told its time left once it has run this long.
constexpr double kSecondsBeforeEstimate = 3;

bool IsArchiveName(const std::string& name) { return name.ends_with(".EXE"); }

// "310 KB" below a megabyte, else "3.4 MB"; both figures in the unit of
// the larger.
std::string AmountOf(std::uint64_t done, std::uint64_t total) {
  char text[64];
  if (total < 1000000)
    std::snprintf(text, sizeof text, "%llu of %llu KB", static_cast<unsigned long long>((done + 999) / 1000),
                  static_cast<unsigned long long>((total + 999) / 1000));
  else
    std::snprintf(text, sizeof text, "%.1f of %.1f MB", static_cast<double>(done) / 1e6,
                  static_cast<double>(total) / 1e6);
  return text;
}

std::string TimeLeft(double seconds) {
  if (seconds < 60)
    return "about " + std::to_string(std::max(1, static_cast<int>(seconds + 0.5))) + " s left";
  return "about " + std::to_string(static_cast<int>(seconds / 60 + 0.5)) + " min left";
}

std::string MemberText(const platform::Progress& now) {
  if (now.finished) return {};
  std::string text = now.file + " " + std::to_string(now.done);
  if (now.total > 0)
    text += "/" + std::to_string(now.total) + " bytes " + std::to_string(now.done * 100 / now.total) + "%";
  else
    text += " bytes";
  return text;
}

}  // namespace

std::string ProgressLine(const ProgressView& view) {
  if (view.archive == 0) return MemberText(view.now);
  // The whole first, since a narrow status line cuts the end.
  std::string line = "archive " + std::to_string(view.archive) + " of " + std::to_string(view.archives) +
                     ", all " + AmountOf(view.allDone, view.allTotal);
  if (view.secondsLeft >= 0) line += ", " + TimeLeft(view.secondsLeft);
  if (!view.now.finished) {
    line += "; " + view.now.file;
    if (view.now.total > 0) line += " " + std::to_string(view.now.done * 100 / view.now.total) + "%";
  }
  return line;
}

InstallProgress::InstallProgress(const platform::WorkRecord& work, std::function<double()> seconds)
    : work_(work), seconds_(std::move(seconds)) {}

void InstallProgress::CountArchives() {
  waiting_.clear();
  for (const auto& copy : work_.copies()) {
    if (!IsArchiveName(copy.name) || !copy.targetKnown) continue;
    auto known =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const Archive& a) { return a.name == copy.name; });
    if (known != waiting_.end()) waiting_.erase(known);
    if (!copy.problem.empty()) continue;
    bool gone =
        std::find(work_.deleted().begin(), work_.deleted().end(), copy.target) != work_.deleted().end();
    bool begun = std::any_of(expanded_.begin(), expanded_.end(),
                             [&](const Archive& a) { return a.name == copy.name; });
    if (!gone && !begun) waiting_.push_back({copy.name, copy.bytes});
  }
}

std::string InstallProgress::Update(const platform::Progress& progress) {
  ProgressView view;
  view.now = progress;
  if (progress.archive.empty()) return ProgressLine(view);
  if (expanded_.empty() || expanded_.back().name != progress.archive) {
    expanded_.push_back({progress.archive, progress.archiveTotal});
    CountArchives();
    if (started_ < 0) started_ = seconds_();
  }
  auto bytes = [](std::uint64_t sum, const Archive& a) { return sum + a.bytes; };
  view.archive = static_cast<int>(expanded_.size());
  view.archives = static_cast<int>(expanded_.size() + waiting_.size());
  view.allDone = std::accumulate(expanded_.begin(), expanded_.end() - 1, std::uint64_t{0}, bytes) +
                 std::min(progress.archiveDone, progress.archiveTotal);
  view.allTotal = std::accumulate(expanded_.begin(), expanded_.end(), std::uint64_t{0}, bytes) +
                  std::accumulate(waiting_.begin(), waiting_.end(), std::uint64_t{0}, bytes);
  double elapsed = seconds_() - started_;
  if (elapsed >= kSecondsBeforeEstimate && view.allDone > 0 && view.allDone < view.allTotal)
    view.secondsLeft =
        elapsed * static_cast<double>(view.allTotal - view.allDone) / static_cast<double>(view.allDone);
  return ProgressLine(view);
}

}  // namespace kt::app
