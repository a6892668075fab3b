// Switches tool tips on and off for parts of the program: the hints of the
// main window, the editor and the command buttons follow `ShowHints`, the
// note tips of the day grid `ShowTips`.
//
// Each part registers its widget with a group. A tool tip belongs to the
// innermost registered widget around the widget it would show for; while
// that widget's group is switched off, it is not shown. Widgets outside every
// registered widget show their tool tips as usual.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace plenara {

enum class TooltipGroup {
  // `ShowHints`: the main window, the editor, the command buttons.
  kHints,
  // `ShowTips`: the note tips of the day grid.
  kNoteTips,
};

class TooltipGate : public QObject {
  Q_OBJECT

 public:
  // Installs itself on the application. Both groups start switched on.
  explicit TooltipGate(QObject* parent = nullptr);
  ~TooltipGate() override;

  void Register(QWidget* root, TooltipGroup group);
  void SetShown(TooltipGroup group, bool shown);
  bool Shown(TooltipGroup group) const;
  // Whether a tool tip for `widget` would show.
  bool Shows(const QWidget* widget) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> root;
    TooltipGroup group;
  };
  std::vector<Entry> entries_;
  bool shown_[2] = {true, true};
};

}  // namespace plenara
