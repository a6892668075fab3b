// Errors never cross the event loop: every handler runs its work through
// Guarded, which shows an error's text in a message box and lets the program
// go on with the next event.
#pragma once

#include <exception>
#include <utility>

#include "app/shell/services.h"

namespace plenara {

// The text shown for an exception that is not a std::exception.
inline constexpr const char* kUnknownErrorText = "An unexpected error stopped the command.";

// Runs `work`; answers false when it threw (after showing the error).
template <typename Work>
bool Guarded(Messages& messages, Work&& work) {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::exception& e) {
    messages.Error(QString::fromStdString(e.what()));
  } catch (...) {
    messages.Error(QString::fromUtf8(kUnknownErrorText));
  }
  return false;
}

}  // namespace plenara
