// The shell's pictures and help pages, compiled into the program.
#pragma once

namespace plenara {

// Registers them; a static library's resources are not registered by
// themselves. Safe to call more than once.
void LoadShellResources();

}  // namespace plenara
