// What the image maker does around the file it puts in place: an image it
// replaces must not be in use, the journal of the image it replaces goes
// with it, and the leftovers of makers that were killed are swept.
#pragma once

#include <string>

namespace kt::tools {

// Holds the image that a name leads to against runs, from the check until
// the maker ends.
class ReplacedImage {
 public:
  ReplacedImage() = default;
  ~ReplacedImage();
  ReplacedImage(const ReplacedImage&) = delete;
  ReplacedImage& operator=(const ReplacedImage&) = delete;

  // "" when the file at path (if any) may be replaced: no run holds it
  // locked and no other process has it open for writing; else why not.
  std::string Claim(const std::string& path);

 private:
  int fd_ = -1;
};

// The journal a run keeps beside the image at path; removes it once a new
// image is in place there, since it can only belong to the file that was.
// The journal's name when one was removed, else "".
std::string RemoveJournalOfReplaced(const std::string& path);

// Removes the FILE.kt-new-PID files of makers no longer running from the
// folder path is in.
void SweepDeadMakersFiles(const std::string& path);

// "FILE.kt-new-PID" for this process.
std::string PendingName(const std::string& path);

}  // namespace kt::tools
