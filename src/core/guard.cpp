// Handler dispatch and the decision for the fatal stop.
#include "core/guard.h"

#include "core/stage.h"
#include "core/units.h"

namespace kt::core {
namespace {

// Decides what follows a platform operation: Check lets success through, throws FatalStop when no
// handler can take the failure, and otherwise runs the armed handler, whose normal return lets the
// caller go on to its next step.
void RunHandler(Installer& in, Handler handler) {
  switch (handler) {
    case Handler::LocateDistributionFile: return LocateDistributionFileHandler(in);
    case Handler::Handler1250: return Handler1250ProbeFailure(in);
    case Handler::Handler1300: return Handler1300DirectoryFailure(in);
    case Handler::Handler2000: return Handler2000FoxprunProbe(in);
    case Handler::Handler2100: return Handler2100FoxprortProbe(in);
    case Handler::None: break;
  }
}

// Marks a handler as running for as long as it runs, however it leaves.
class RunningHandler {
 public:
  explicit RunningHandler(Installer& in) : in_(in) { in_.handlerRunning = true; }
  ~RunningHandler() { in_.handlerRunning = false; }
  RunningHandler(const RunningHandler&) = delete;
  RunningHandler& operator=(const RunningHandler&) = delete;

 private:
  Installer& in_;
};

}  // namespace

void Arm(Installer& in, Handler handler) { in.armedHandler = handler; }

void Disarm(Installer& in) { in.armedHandler = Handler::None; }

void Check(Installer& in, long position, int code) {
  if (code == 0) return;
  if (in.armedHandler == Handler::None || in.handlerRunning) throw FatalStop{code, position};
  in.state.errorCode = static_cast<std::int16_t>(code);
  // The flag must also clear when a handler leaves by StageJump. RunInstaller disarms after such a
  // jump but does not reset the flag, and if left set it would make the next failure fatal despite
  // a newly armed handler.
  RunningHandler running(in);
  RunHandler(in, in.armedHandler);
}

}  // namespace kt::core
