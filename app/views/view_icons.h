// The pictures of the views, painted at start (no image files): the day
// grid's eight images, the trees' three, the group node buttons, the
// overdue mark and the command icons. Their colours read on light and dark
// palettes alike.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <array>

#include "app/views/category_view.h"
#include "app/views/day_grid.h"

namespace plenara {

enum class CommandIcon {
  kAdd,
  kEdit,
  kRemove,
  kExpandTree,
  kNodes,
  kAbout,
  kToggleView,
  kNoteTips,
  kHints,
  kNextDueDate,
  kShowTomorrow,
  kPreviousDay,
  kNextDay,
  kReports,
  kStarted,
  kCompleted,
  kOpenLink,
  kCount,
};

class ViewIcons {
 public:
  // Needs the application object.
  ViewIcons();

  // The day grid's image `index` (0 ... 7); a null icon for any other.
  QIcon Day(int index) const;
  // The trees' image `index` (0 ... 2).
  QIcon Tree(int index) const;
  QIcon Node(bool expanded) const { return expanded ? node_open_ : node_closed_; }
  QIcon Overdue() const { return overdue_; }
  QIcon Command(CommandIcon icon) const { return commands_[static_cast<size_t>(icon)]; }

 private:
  std::array<QIcon, kDayImageCount> day_;
  std::array<QIcon, kTreeImageCount> tree_;
  QIcon node_open_, node_closed_, overdue_;
  std::array<QIcon, static_cast<size_t>(CommandIcon::kCount)> commands_;
};

// The colours of a row's name cell on `palette`: the group and sub-task
// backgrounds keep their yellow and cream with dark text on every palette;
// overdue red is darkened on light backgrounds and lightened on dark ones.
// An invalid background means the view's own.
struct NameCellColors {
  QColor text;
  QColor background;
};
NameCellColors NameColors(const DayRow& row, const QPalette& palette);

// The WCAG contrast ratio of two colours (1 ... 21).
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace plenara
