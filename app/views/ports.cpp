/*
 * A test editor whose modal showing only switches the task filter on.
 */
#include "app/views/ports.h"

namespace plenara {

void NoEditor::OpenModal() {
  tasks_.SetFiltered(true);
}

}  // namespace plenara
