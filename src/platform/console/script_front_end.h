// The headless front end: types a key script and shows the screen to no one
// but snapshots and an optional observer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/console/front_end.h"
#include "platform/console/key_script.h"
#include "platform/media_control.h"

namespace kt::platform {

// Each Poll first carries out the events at the head of the script (Disk,
// Eject, Snap) and then gives the next key; a CtrlBreak item is given as
// KeyInput::CtrlBreak, and what follows it waits for the next Poll. A Poll
// after the last key throws RunEnded{KeysUsedUp}. Never waits.
class ScriptFrontEnd : public FrontEnd {
 public:
  // media may be null when the script moves no disk; snaps go to snapDir
  // (the current directory when empty) as NAME.txt.
  ScriptFrontEnd(KeyScript script, MediaControl* media, std::filesystem::path snapDir);
  ScriptFrontEnd(const std::vector<KeyScriptItem>& script, MediaControl* media,
                 std::filesystem::path snapDir);

  void Present(const Screen& screen) override;
  // Throws std::runtime_error when a Disk or Eject item names a drive the
  // machine cannot do it with, OutputError when a snap cannot be written.
  KeyInput Poll() override;

  // For a machine made after the front end.
  void SetMedia(MediaControl* media) { media_ = media; }

  // Sees every presented screen, e.g. to record the run.
  std::function<void(const Screen&)> onPresent;

  // Items not yet carried out.
  std::size_t Remaining() const { return script_.size() - done_; }

 private:
  void CarryOut(const KeyScriptItem& event);

  KeyScript script_;
  std::size_t next_ = 0;  // position in script_
  std::size_t done_ = 0;  // items taken
  MediaControl* media_;
  std::filesystem::path snapDir_;
  Screen lastScreen_;
};

}  // namespace kt::platform
