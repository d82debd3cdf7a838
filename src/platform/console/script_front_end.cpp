// The key script played into the PC's keyboard.
#include "platform/console/script_front_end.h"

#include <stdexcept>
#include <string>

#include "platform/console/output_file.h"
#include "platform/run_end.h"

namespace kt::platform {
namespace {

[[noreturn]] void Refuse(const KeyScriptItem& item, const std::string& message) {
  throw std::runtime_error("key script line " + std::to_string(item.line) + ": " + message);
}

}  // namespace

ScriptFrontEnd::ScriptFrontEnd(KeyScript script, MediaControl* media, std::filesystem::path snapDir)
    : script_(std::move(script)), media_(media), snapDir_(std::move(snapDir)) {}

ScriptFrontEnd::ScriptFrontEnd(const std::vector<KeyScriptItem>& script, MediaControl* media,
                               std::filesystem::path snapDir)
    : media_(media), snapDir_(std::move(snapDir)) {
  for (const KeyScriptItem& item : script) script_.Add(item);
}

void ScriptFrontEnd::Present(const Screen& screen) {
  lastScreen_ = screen;
  if (onPresent) onPresent(screen);
}

KeyInput ScriptFrontEnd::Poll() {
  while (next_ < script_.end()) {
    KeyScriptItem item = script_.Next(next_);
    ++done_;
    switch (item.kind) {
      case KeyScriptItem::Kind::Key: return {KeyInput::Kind::Key, item.key};
      case KeyScriptItem::Kind::CtrlBreak: return {KeyInput::Kind::CtrlBreak, ""};
      default: CarryOut(item); break;
    }
  }
  throw RunEnded{RunEnd::KeysUsedUp};
}

void ScriptFrontEnd::CarryOut(const KeyScriptItem& event) {
  std::string drive = std::string(1, event.drive) + ":";
  switch (event.kind) {
    case KeyScriptItem::Kind::Disk:
      if (media_ == nullptr || !media_->InsertDisk(event.drive, event.disk))
        Refuse(event, drive + " is no floppy drive or has no disk " + std::to_string(event.disk));
      break;
    case KeyScriptItem::Kind::Eject:
      if (media_ == nullptr || !media_->OpenDoor(event.drive)) Refuse(event, drive + " is no floppy drive");
      break;
    case KeyScriptItem::Kind::Snap: {
      std::filesystem::path file = (snapDir_.empty() ? "." : snapDir_) / (event.name + ".txt");
      std::string error;
      if (!WriteWholeFile(file, lastScreen_.ToScreenFile(), error))
        throw OutputError("key script line " + std::to_string(event.line) + ": the snap " + file.string() +
                          ": " + error);
      break;
    }
    default: break;
  }
}

}  // namespace kt::platform
