// The dialog that tells the user at start that the database is damaged and
// asks what to do: restore the newest backup in good order, open the file as
// it is, or go on without tasks.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/safety/startup.h"

namespace plenara {

class QtRecoveryPrompt : public RecoveryPrompt {
 public:
  explicit QtRecoveryPrompt(QWidget* parent = nullptr) : parent_(parent) {}
  DamageChoice Ask(const DamageNotice& notice) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace plenara
