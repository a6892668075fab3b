// The settings record: the first record of the settings table.
#pragma once

#include "app/store/data_module.h"

namespace plenara {

struct SettingsRecord {
  // Tool tips of the main window, the editor and the command buttons.
  bool show_hints = false;
  // The note tool tips of the day grid.
  bool show_tips = false;
  // Sub-task groups of the day grid shown expanded.
  bool expand_tree = false;
  // Sub-task groups of the day grid built as collapsible nodes.
  bool shown_nodes = false;
};

enum class SettingField { kShowHints, kShowTips, kExpandTree, kShownNodes };

std::string_view SettingFieldName(SettingField field);

// The first record; every setting reads False when the table is empty or a
// value is null.
SettingsRecord ReadSettings(Dataset& settings);

// Edits the first record (creating it in an empty table), inverts `field`,
// posts, and answers the new value. On a failure the edit is dropped and
// the error passed on.
bool ToggleSetting(Dataset& settings, SettingField field);

}  // namespace plenara
