// What every window of the program shares: the data module, the clock and
// the desktop services, the tool tip switches and the help pages.
#pragma once

#include "app/shell/services.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"

namespace plenara {

class HelpBook;
class TooltipGate;

struct ShellContext {
  DataModule& data;
  Clock& clock;
  Messages& messages;
  Links& links;
  Sound& sound;
  Notifier& notifier;
  TooltipGate& tooltips;
  HelpBook& help;
};

}  // namespace plenara
