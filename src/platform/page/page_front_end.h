// The front end for the web page: shows the PC's screen in the page and
// takes the page's keys and its disk buttons. The page's script keeps the
// queue of what the user did; waiting for it yields to the browser
// (Asyncify), so the engine keeps its plain blocking calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/console/front_end.h"
#include "platform/media_control.h"

namespace kt::platform {

struct PageOptions {
  // The drive the disk buttons act on; none when null.
  MediaControl* media = nullptr;
  char floppyDrive = 'A';
  // The left part of the status line, asked for at each Present and Poll;
  // when unset, the media's status.
  std::function<std::string()> statusText;
};

class PageFrontEnd : public FrontEnd {
 public:
  explicit PageFrontEnd(PageOptions options);

  void Present(const Screen& screen) override;
  // Yields to the page until it has something: a key, Ctrl-Break, or a
  // disk button (carried out here; then Nothing).
  KeyInput Poll() override;
  KeyInput PollNow() override;
  void DiscardPendingKeys() override;

  // Shows text on the status line in place of the status until called
  // with an empty text.
  void ShowProgress(std::string_view text);
  // The page shows the last screen and closingLine; later calls do nothing.
  void Close(std::string_view closingLine = {});

 private:
  // One item of the page's queue; Nothing for a disk button.
  KeyInput Decode(int item);
  void ShowStatus();

  PageOptions options_;
  std::string progress_;
  std::string mediaNotice_;  // a button that could not be carried out
  bool closed_ = false;
};

}  // namespace kt::platform
