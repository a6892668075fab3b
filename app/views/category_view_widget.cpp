/*
 * Draws a CategoryView into Qt widgets and hands the widgets' signals back to it. The constructor
 * stacks fifteen button and tree pairs above a filler and the page tab bar. It also installs
 * itself as the view's on_rebuilt and on_node_changed handler. OnRebuilt rebuilds the trees only
 * when the view's revision changed, and ShowBars syncs visibility, check states and tabs.
 * ShowSelectedTask then makes the selected task the current item. `updating_` is set while the
 * widget changes itself, so the signals those changes raise are not handed back to the view as
 * user actions.
 */
#include "app/views/category_view_widget.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "app/shell/guard.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"

namespace plenara {

// ------------------------------------------------------------ CategoryTree

CategoryTree::CategoryTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  // One selected node at a time, and no editing: a tree only shows the view's nodes.
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// For a mouse request, the node under the pointer becomes current and counts as clicked. For a
// keyboard request, the menu opens at the centre of the current node. Otherwise it opens at the
// event's position.
void CategoryTree::contextMenuEvent(QContextMenuEvent* event) {
  QPoint at = event->globalPos();
  if (event->reason() == QContextMenuEvent::Mouse) {
    // The menu acts on the node it was opened over.
    if (QTreeWidgetItem* item = itemAt(event->pos())) {
      setCurrentItem(item);
      // Emitting the click lets the widget's click handler set the selected task before the menu
      // opens.
      emit itemClicked(item, 0);
    }
  } else if (currentItem()) {
    at = viewport()->mapToGlobal(visualItemRect(currentItem()).center());
  }
  if (on_menu) on_menu(at);
  // Accepted, so the base class shows no menu of its own.
  event->accept();
}

void CategoryTree::keyPressEvent(QKeyEvent* event) {
  // Return or Enter on a current node goes to on_edit and is not passed on; every other key
  // reaches the tree.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem() &&
      on_edit) {
    on_edit();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

// ------------------------------------------------------ CategoryViewWidget

CategoryViewWidget::CategoryViewWidget(CategoryView& category, const ViewIcons& icons,
                                       Messages& messages, QWidget* parent)
    : QWidget(parent), category_(category), icons_(icons), messages_(messages) {
  setObjectName(QStringLiteral("categoryView"));
  SetHelpContext(this, help::kCategoryView);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(1);
  // Fifteen bars exist from the start; BuildTrees adds more when the view has more.
  for (int b = 1; b <= kBarCount; ++b) AddBar(b);
  filler_ = new QWidget(this);
  // With stretch 1, the filler takes the free space when no tree is open, which keeps the tabs at
  // the bottom.
  layout_->addWidget(filler_, 1);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QStringLiteral("pages"));
  tabs_->setShape(QTabBar::RoundedSouth);
  tabs_->setAccessibleName(QStringLiteral("Category pages"));
  tabs_->setUsesScrollButtons(true);
  tabs_->hide();
  layout_->addWidget(tabs_, 0, Qt::AlignLeft);
  // Tab indexes are 0-based and pages 1-based. Changes raised by ShowBars' own addTab or
  // setCurrentIndex arrive while `updating_` is set and are ignored.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (updating_ || index < 0) return;
    Run([&] { category_.TabSet1Click(index + 1); });
  });

  // From here on, every rebuild or paging of the view redraws this widget.
  category_.on_rebuilt = [this] { OnRebuilt(); };
  category_.on_node_changed = [this](const NodeRef& node) { UpdateNode(node); };
  // Draws the bars as the view holds them now.
  ShowBars();
}

void CategoryViewWidget::AddBar(int b) {
  {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("bar%1").arg(b));
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->hide();
    auto* tree = new CategoryTree(this);
    tree->setObjectName(QStringLiteral("tree%1").arg(b));
    tree->setIconSize(QSize(16, 16));
    tree->hide();
    buttons_.push_back(button);
    trees_.push_back(tree);
    // After the bars made before, above the filler and the tabs.
    layout_->insertWidget((b - 1) * 2, button);
    layout_->insertWidget((b - 1) * 2 + 1, tree, 1);

    // Opening a bar redraws the stack, selects the current task in the newly shown tree and moves
    // focus there.
    connect(button, &QPushButton::clicked, this, [this, b] {
      category_.PressBar(b);
      ShowBars();
      ShowSelectedTask();
      if (CategoryTree* t = open_tree()) t->setFocus();
    });
    connect(tree, &QTreeWidget::itemClicked, this,
            [this, b](QTreeWidgetItem* item) { category_.Click(RefOf(b, item)); });
    // A change of current node by keys or mouse counts as a click plus a selection change. The
    // widget's own setCurrentItem calls are skipped through `updating_`.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this, b](QTreeWidgetItem* current) {
      if (updating_ || !current) return;
      category_.Click(RefOf(b, current));
      category_.SelectionChanged(RefOf(b, current));
    });
    connect(tree, &QTreeWidget::itemExpanded, this, [this, b](QTreeWidgetItem* item) {
      if (!updating_) category_.Expanding(RefOf(b, item));
    });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this, b](QTreeWidgetItem* item) {
      if (!updating_) category_.Collapsing(RefOf(b, item));
    });
    // A double-click always selects the node, but opens the editor only for a task node.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, b](QTreeWidgetItem* item) {
      const NodeRef node = RefOf(b, item);
      category_.Click(node);
      if (category_.OpensOnDoubleClick(node) && on_open_node) on_open_node();
    });
    tree->on_menu = [this](QPoint at) {
      if (on_menu) on_menu(at);
    };
    tree->on_edit = [this] {
      if (on_edit) on_edit();
    };
  }
}

template <typename Work>
void CategoryViewWidget::Run(Work&& work) {
  Guarded(messages_, std::forward<Work>(work));
}

CategoryTree* CategoryViewWidget::open_tree() const {
  const int pressed = category_.pressed_bar();
  // Returns nullptr when no bar is pressed or when the pressed bar is hidden by paging.
  if (pressed < 1 || !category_.Bar(pressed).visible) return nullptr;
  return tree(pressed);
}

NodeRef CategoryViewWidget::RefOf(int bar, const QTreeWidgetItem* item) const {
  // Without an item, the root index -1 makes Node return nullptr.
  if (!item) return {bar, -1, -1};
  return {bar, item->data(0, kRootRole).toInt(), item->data(0, kChildRole).toInt()};
}

QTreeWidgetItem* CategoryViewWidget::ItemOf(const NodeRef& node) const {
  if (node.bar < 1 || node.bar > bar_count()) return nullptr;
  // topLevelItem yields null for an index out of range, so a bad root index returns null.
  QTreeWidgetItem* root = tree(node.bar)->topLevelItem(node.root);
  if (!root || node.child < 0) return root;
  return root->child(node.child);
}

void CategoryViewWidget::OnRebuilt() {
  // `built_revision_` starts at -1, so the first call always builds.
  const bool rebuilt = built_revision_ != category_.revision();
  if (rebuilt) BuildTrees();
  ShowBars();
  // After paging alone, the trees and their current items stay as they were.
  if (rebuilt) ShowSelectedTask();
}

void CategoryViewWidget::BuildTrees() {
  // Clearing and filling trees raises signals; `updating_` keeps them from reaching the view.
  updating_ = true;
  built_revision_ = category_.revision();
  // Every category has its bar, however many there are.
  while (bar_count() < category_.bar_count()) AddBar(bar_count() + 1);
  for (int b = 1; b <= bar_count(); ++b) {
    // Bars the widget has beyond the view's count are emptied but kept, ready for a later rebuild.
    if (b > category_.bar_count()) {
      tree(b)->clear();
      continue;
    }
    CategoryTree* t = tree(b);
    t->clear();
    const CategoryBar& bar = category_.Bar(b);
    // An unused bar stays empty.
    if (!bar.used) continue;
    QList<QTreeWidgetItem*> roots;
    roots.reserve(static_cast<qsizetype>(bar.nodes.size()));
    for (size_t r = 0; r < bar.nodes.size(); ++r) {
      const TreeNode& node = bar.nodes[r];
      auto* root = new QTreeWidgetItem(QStringList{QString::fromStdString(node.text)});
      root->setIcon(0, icons_.Tree(node.image));
      // The indexes let RefOf map an item back to its model node. The id lets ShowSelectedTask
      // find the selected task.
      root->setData(0, kRootRole, static_cast<int>(r));
      root->setData(0, kChildRole, -1);
      root->setData(0, kIdRole, node.id);
      for (size_t c = 0; c < node.children.size(); ++c) {
        const TreeNode& child = node.children[c];
        auto* item = new QTreeWidgetItem(root, QStringList{QString::fromStdString(child.text)});
        item->setIcon(0, icons_.Tree(child.image));
        item->setData(0, kRootRole, static_cast<int>(r));
        item->setData(0, kChildRole, static_cast<int>(c));
        item->setData(0, kIdRole, child.id);
      }
      roots.append(root);
    }
    t->addTopLevelItems(roots);
    t->setAccessibleName(QStringLiteral("Tasks in %1").arg(QString::fromStdString(bar.caption)));
  }
  updating_ = false;
}

void CategoryViewWidget::ShowBars() {
  updating_ = true;
  bool any_tree = false;
  for (int b = 1; b <= bar_count(); ++b) {
    if (b > category_.bar_count()) {
      bar_button(b)->hide();
      tree(b)->hide();
      continue;
    }
    const CategoryBar& bar = category_.Bar(b);
    QPushButton* button = this->bar_button(b);
    button->setText(QString::fromStdString(bar.caption));
    button->setVisible(bar.visible);
    // Only the pressed bar's tree shows, and only while the bar itself is visible.
    const bool open = bar.visible && category_.pressed_bar() == b;
    button->setChecked(open);
    tree(b)->setVisible(open);
    any_tree = any_tree || open;
  }
  filler_->setVisible(!any_tree);
  const auto& tabs = category_.tabs();
  while (tabs_->count() > static_cast<int>(tabs.size())) tabs_->removeTab(tabs_->count() - 1);
  for (size_t i = 0; i < tabs.size(); ++i) {
    const QString text = QString::fromStdString(tabs[i]);
    if (static_cast<int>(i) < tabs_->count()) {
      tabs_->setTabText(static_cast<int>(i), text);
    } else {
      tabs_->addTab(text);
    }
  }
  // While the view's page is 0 (no tabs), the tab bar's current index is left alone.
  if (category_.page() >= 1) tabs_->setCurrentIndex(category_.page() - 1);
  tabs_->setVisible(category_.tab_row_visible());
  updating_ = false;
}

void CategoryViewWidget::ShowSelectedTask() {
  CategoryTree* t = open_tree();
  if (!t) return;
  const int32_t id = category_.state().SelectedTaskId;
  QTreeWidgetItem* found = nullptr;
  // An id of 0 matches nothing. A group node can carry the same id as a task, so the search
  // continues past a node with children and stops at the first leaf. The leaf wins when both
  // exist; otherwise the last matching group is kept.
  for (QTreeWidgetItemIterator it(t); *it && id != 0; ++it) {
    if ((*it)->data(0, kIdRole).toInt() != id) continue;
    found = *it;
    if ((*it)->childCount() == 0) break;
  }
  // setCurrentItem raises currentItemChanged; `updating_` keeps it from being treated as a click.
  updating_ = true;
  if (found) {
    t->setCurrentItem(found);
  } else {
    t->setCurrentItem(nullptr);
    t->clearSelection();
  }
  updating_ = false;
}

void CategoryViewWidget::UpdateNode(const NodeRef& node) {
  const TreeNode* n = category_.Node(node);
  QTreeWidgetItem* item = ItemOf(node);
  // Only the icon changes, so the tree is not rebuilt.
  if (n && item) item->setIcon(0, icons_.Tree(n->image));
}

}  // namespace plenara
