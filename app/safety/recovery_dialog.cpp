/*
 * Shows the damage described by DescribeDamage in a warning box and turns the button pressed into
 * a DamageChoice.
 */
#include "app/safety/recovery_dialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace plenara {

DamageChoice QtRecoveryPrompt::Ask(const DamageNotice& notice) {
  const DamageWords words = DescribeDamage(notice);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Plenara"), words.text,
                  QMessageBox::NoButton, parent_);
  box.setObjectName(QStringLiteral("recoveryDialog"));
  box.setInformativeText(words.informative);
  if (!words.details.isEmpty()) box.setDetailedText(words.details);
  QPushButton* restore = nullptr;
  // A restore button exists only when a clean backup was found.
  if (notice.backup) {
    restore = box.addButton(QString::fromUtf8(kRestoreCaption), QMessageBox::AcceptRole);
  }
  // The middle button opens the file as it is, or recreates the missing tables when any are named.
  QPushButton* open =
      box.addButton(QString::fromUtf8(notice.missing_tables.empty() ? kOpenAnywayCaption
                                                                    : kRecreateTablesCaption),
                    QMessageBox::ActionRole);
  QPushButton* without =
      box.addButton(QString::fromUtf8(kWithoutDatabaseCaption), QMessageBox::RejectRole);
  // Restore is the default when it is offered; otherwise going on without the database is.
  box.setDefaultButton(restore ? restore : without);
  box.setEscapeButton(without);
  box.exec();
  // Escape or closing the box counts as `without`, so it falls through to kWithoutDatabase.
  if (restore != nullptr && box.clickedButton() == restore) return DamageChoice::kRestore;
  if (box.clickedButton() == open) return DamageChoice::kOpenAnyway;
  return DamageChoice::kWithoutDatabase;
}

}  // namespace plenara
