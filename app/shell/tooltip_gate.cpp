/*
 * Filters every application event and swallows tool-tip events for widgets whose innermost
 * registered ancestor belongs to a switched-off group.
 */
#include "app/shell/tooltip_gate.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>

namespace plenara {

TooltipGate::TooltipGate(QObject* parent) : QObject(parent) {
  if (qApp) qApp->installEventFilter(this);
}

TooltipGate::~TooltipGate() {
  if (qApp) qApp->removeEventFilter(this);
}

void TooltipGate::Register(QWidget* root, TooltipGroup group) {
  // Entries of destroyed widgets and any earlier entry for the same root are dropped, so
  // registering again changes the group.
  std::erase_if(entries_, [root](const Entry& e) { return e.root.isNull() || e.root == root; });
  entries_.push_back({root, group});
}

void TooltipGate::SetShown(TooltipGroup group, bool shown) {
  shown_[static_cast<int>(group)] = shown;
  if (!shown) QToolTip::hideText();
}

bool TooltipGate::Shown(TooltipGroup group) const {
  return shown_[static_cast<int>(group)];
}

bool TooltipGate::Shows(const QWidget* widget) const {
  // The first registered widget met walking outward decides, so a grid registered as kNoteTips
  // inside a kHints window follows kNoteTips.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    for (const Entry& e : entries_) {
      if (e.root == w) return Shown(e.group);
    }
  }
  return true;
}

bool TooltipGate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip && watched->isWidgetType() &&
      !Shows(static_cast<QWidget*>(watched))) {
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace plenara
