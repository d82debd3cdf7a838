// What the image locks and the look for other writers tell the user; see
// image_lock.h.
#include "platform/drives/host/image_lock.h"

namespace kt::platform {

std::string InUseProblem(const std::string& path) { return path + " is in use by another program (locked)"; }

std::string WritersProblem(const std::string& path, const FileWriters& found) {
  if (found.writers.empty()) return "";
  std::string holders;
  bool dosbox = false;
  for (const auto& writer : found.writers) {
    if (!holders.empty()) holders += ", ";
    holders += writer.program + " (pid " + std::to_string(writer.pid) + ")";
    dosbox = dosbox || writer.program.find("dosbox") != std::string::npos;
  }
  // DOSBox keeps the image open until its drive is unmounted, not closed.
  std::string how =
      dosbox ? "in DOSBox, imgmount -u and the drive it is on, e.g. imgmount -u c" : "close the program";
  return path + " is open in " + holders + ": unmount it there first (" + how + "), then run again";
}

std::string UnseenWritersNotice(const std::string& path, const FileWriters& found) {
  if (found.noLook)
    return "could not look whether another program has " + path + " open (no /proc); going on";
  if (found.unseen == 0) return "";
  return "could not look whether " + std::to_string(found.unseen) + " processes of other users have " + path +
         " open; going on (make sure no emulator of theirs has it mounted)";
}

}  // namespace kt::platform
