#include "app/shell/resources.h"

#include <QtCore/qglobal.h>

// Outside any namespace, as the resource's registration function is.
static void InitShellResource() {
  Q_INIT_RESOURCE(shell);
}

namespace plenara {

void LoadShellResources() {
  static const bool loaded = (InitShellResource(), true);
  (void)loaded;
}

}  // namespace plenara
