// The day view's widgets: the date and filter bar over the day grid. They
// draw what DayView holds and hand every click and key to it.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QPalette>
#include <QTableView>
#include <QWidget>
#include <functional>

#include "app/shell/services.h"
#include "app/views/day_view.h"
#include "app/views/view_icons.h"

class QCheckBox;
class QDateEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace plenara {

// The day grid's rows as shown, for the table view.
class DayGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The node of a row, in column 0: 0 none, 1 open, 2 collapsed.
  static constexpr int kNodeRole = Qt::UserRole;

  DayGridModel(const DayGrid& grid, const ViewIcons& icons, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The grid's rows or the rows shown changed.
  void Reset();
  // Texts or styles changed.
  void CellsChanged();
  void SetLook(const QFont& font, const QPalette& palette);

 private:
  const DayRow* RowAt(int displayed) const;

  const DayGrid& grid_;
  const ViewIcons& icons_;
  QFont font_;
  QPalette palette_;
};

class DayGridView : public QTableView {
  Q_OBJECT

 public:
  explicit DayGridView(QWidget* parent = nullptr);

  // A row was clicked or reached with the keys (a displayed row).
  std::function<void(int)> on_select;
  // The node button of a displayed row, or its keys.
  std::function<void(int, bool expand)> on_expand;
  // Return, Enter, or a double-click on a task.
  std::function<void()> on_edit;
  // The task menu at a global position.
  std::function<void(QPoint)> on_menu;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  friend class DayViewWidget;
  bool HasNodeAt(int displayed) const;
  bool ExpandedAt(int displayed) const;
  // Set while the widget itself moves the current row.
  bool moving_ = false;
};

class DayViewWidget : public QWidget {
  Q_OBJECT

 public:
  DayViewWidget(DayView& day, const ViewIcons& icons, Messages& messages,
                QWidget* parent = nullptr);

  // The previous-day, next-day and report buttons take these actions; the
  // "Today" button beside the date and the one in the date's calendar
  // pop-up run `today`.
  void SetActions(QAction* previous_day, QAction* next_day, QAction* reports, QAction* today);

  DayGridView* grid() const { return grid_; }
  DayGridModel* model() const { return model_; }
  QDateEdit* date_edit() const { return date_; }
  QSpinBox* priority_box() const { return priority_; }
  QCheckBox* hide_completed_box() const { return hide_completed_; }
  QToolButton* previous_button() const { return previous_; }
  QToolButton* next_button() const { return next_; }
  QToolButton* report_button() const { return report_; }
  QToolButton* today_button() const { return today_; }
  QPushButton* calendar_today_button() const { return calendar_today_; }

  std::function<void()> on_edit;
  std::function<void(QPoint)> on_menu;

 private:
  void OnChange(DayChange change);
  // The date picker shows the view date.
  void ShowViewDate();
  // The grid's current row as DayView holds it, without it counting as a
  // click.
  void ShowCurrentRow();
  template <typename Work>
  void Run(Work&& work);

  DayView& day_;
  Messages& messages_;
  DayGridModel* model_;
  DayGridView* grid_;
  QDateEdit* date_;
  QSpinBox* priority_;
  QCheckBox* hide_completed_;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* report_;
  QToolButton* today_;
  QPushButton* calendar_today_;
};

}  // namespace plenara
