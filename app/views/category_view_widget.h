// The category view's widgets: a stack of up to fifteen bars, the open one
// showing its tree, and the page tabs below. They draw what CategoryView
// holds and hand every click and key to it.
#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "app/shell/services.h"
#include "app/views/category_view.h"
#include "app/views/view_icons.h"

class QPushButton;
class QTabBar;
class QVBoxLayout;

namespace plenara {

class CategoryTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CategoryTree(QWidget* parent = nullptr);

  // The task menu at a global position.
  std::function<void(QPoint)> on_menu;
  // Return or Enter on a node.
  std::function<void()> on_edit;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class CategoryViewWidget : public QWidget {
  Q_OBJECT

 public:
  // Where a tree item keeps its node: its root's index and its own among
  // the root's children (-1 for a root).
  static constexpr int kRootRole = Qt::UserRole;
  static constexpr int kChildRole = Qt::UserRole + 1;
  static constexpr int kIdRole = Qt::UserRole + 2;

  CategoryViewWidget(CategoryView& category, const ViewIcons& icons, Messages& messages,
                     QWidget* parent = nullptr);

  // Bars 1 ... bar_count(): the first 15 from the start, more as more
  // categories need them.
  int bar_count() const { return static_cast<int>(buttons_.size()); }
  QPushButton* bar_button(int bar) const { return buttons_[static_cast<size_t>(bar - 1)]; }
  CategoryTree* tree(int bar) const { return trees_[static_cast<size_t>(bar - 1)]; }
  QTabBar* tab_bar() const { return tabs_; }
  // The tree of the open bar, if one is open.
  CategoryTree* open_tree() const;

  std::function<void()> on_open_node;
  std::function<void()> on_edit;
  std::function<void(QPoint)> on_menu;

 private:
  // Makes bar `b` (the next one) with its tree.
  void AddBar(int b);
  void OnRebuilt();
  void BuildTrees();
  void ShowBars();
  void ShowSelectedTask();
  void UpdateNode(const NodeRef& node);
  NodeRef RefOf(int bar, const QTreeWidgetItem* item) const;
  QTreeWidgetItem* ItemOf(const NodeRef& node) const;
  template <typename Work>
  void Run(Work&& work);

  CategoryView& category_;
  const ViewIcons& icons_;
  Messages& messages_;
  QVBoxLayout* layout_;
  std::vector<QPushButton*> buttons_;
  std::vector<CategoryTree*> trees_;
  QWidget* filler_;
  QTabBar* tabs_;
  int built_revision_ = -1;
  // Set while the widget fills or pages itself.
  bool updating_ = false;
};

}  // namespace plenara
