/*
 * Turns the view query's rows into category bars with task trees, and answers the tree events.
 * PopulateBars resets all state and reads the query with the day view's filter off. It walks the
 * rows in order, so each change of category from the row before starts the next bar. It then sets
 * up the page tabs and lets TabSet1Click choose page 1. Every event handler resolves its NodeRef
 * through Node. SetRootImage reports single-node changes through on_node_changed, while rebuilds
 * and paging report through on_rebuilt.
 */
#include "app/views/category_view.h"

#include "app/views/view_sql.h"

namespace plenara {

namespace {

constexpr std::string_view kTrue = "True";

}  // namespace

CategoryView::CategoryView(DataModule& data, MainWindowState& state)
    : data_(data), state_(state), bars_(kBarCount) {
  // The vector already holds kBarCount default bars; only their captions need setting.
  for (CategoryBar& bar : bars_) bar.caption = std::string(kUnusedBarCaption);
}

void CategoryView::PopulateBars() {
  // A new revision lets the widget tell a rebuild from mere paging.
  ++revision_;
  tabs_.clear();
  tab_row_visible_ = false;
  page_ = 0;
  pressed_ = 0;
  // Reassigning also shrinks `bars_` back to fifteen after an earlier rebuild grew it.
  bars_.assign(kBarCount, CategoryBar{std::string(kUnusedBarCaption), false, false, {}});
  result_.Clear();
  if (!data_.Connected()) {
    // Without a database there is nothing to list.
    if (on_rebuilt) on_rebuilt();
    return;
  }
  Query& query = data_.GetQuery(QueryName::VdbQuery2);
  query.SetSql(kCategoryViewSql);
  query.Open();
  // The day view's filter narrows the day view only; it is on again for it
  // afterwards.
  const bool day_filter = query.Filtered();
  if (day_filter) query.SetFiltered(false);
  result_.Read(query);
  if (day_filter) query.SetFiltered(true);

  const ResultGrid& g = result_;
  int k = 0;
  // The node that sub-tasks of the current name hang under: its index
  // among the roots of bar k.
  int group = -1;
  // `k` is the 1-based bar of the current category. For example, categories A, A, B on rows 1 to 3
  // give k = 1, 1, 2.
  for (int i = 1; i < g.RowCount(); ++i) {
    const std::string& category = g.Cell(kCategory, i);
    const std::string& title = g.Cell(kTitle, i);
    // Row 0 holds the field names: the first row starts the first category
    // whatever its name.
    const bool new_category = i == 1 || category != g.Cell(kCategory, i - 1);
    if (new_category) {
      ++k;
      group = -1;
    }
    // The sixth category is the first that does not fit on page 1, so the tabs "1" and "2" appear.
    if (k == 6 && tabs_.size() < 2) {
      tab_row_visible_ = true;
      tabs_ = {"1", "2"};
    }
    // Each further five categories open another page of their own.
    if (k > kBarsPerPage && (k - 1) % kBarsPerPage == 0 &&
        tabs_.size() < static_cast<size_t>((k - 1) / kBarsPerPage + 1)) {
      tabs_.push_back(std::to_string((k - 1) / kBarsPerPage + 1));
    }
    if (k < 1) continue;
    // `k` grows by one at a time, so this runs on the 16th, 21st and later categories. Each time
    // five bars are added, which keeps the count a multiple of five.
    if (k > bar_count()) {
      bars_.resize(bars_.size() + kBarsPerPage,
                   CategoryBar{std::string(kUnusedBarCaption), false, false, {}});
    }
    CategoryBar& bar = bars_[static_cast<size_t>(k - 1)];
    // The first row of a category makes its bar visible, used and captioned, and presses it. With
    // three categories, bar 3 ends up pressed.
    if (!bar.visible) {
      bar.visible = true;
      bar.used = true;
      pressed_ = k;
      bar.caption = category;
    }
    if (g.Cell(kIssub, i) == kTrue) {
      // A sub-task joins the node just before it when its title matches the previous row's title.
      // That node may even be a plain task's node. The first sub-task of a category always starts
      // a new group, since `group` was reset to -1.
      if (group < 0 || title != g.Cell(kTitle, i - 1)) {
        bar.nodes.push_back(
            TreeNode{title, kTreeGroupCollapsed, CellNumber(g.Cell(kSubref, i)), false, {}});
        group = static_cast<int>(bar.nodes.size()) - 1;
      }
      bar.nodes[static_cast<size_t>(group)].children.push_back(
          TreeNode{g.Cell(kSubTitle, i), kTreeTask, CellNumber(g.Cell(kRecordId, i)), false, {}});
    } else {
      bar.nodes.push_back(TreeNode{title, kTreeTask, CellNumber(g.Cell(kRecordId, i)), false, {}});
      group = static_cast<int>(bar.nodes.size()) - 1;
    }
  }
  // With two or more tabs, only page 1's bars stay visible. TabSet1Click already calls on_rebuilt,
  // so the method returns here to avoid a second notice.
  if (tabs_.size() >= 2) {
    for (int b = kBarsPerPage + 1; b <= bar_count(); ++b) {
      bars_[static_cast<size_t>(b - 1)].visible = false;
    }
    TabSet1Click(1);
    return;
  }
  if (on_rebuilt) on_rebuilt();
}

void CategoryView::TabSet1Click(int page) {
  if (page < 1 || page > static_cast<int>(tabs_.size())) return;
  page_ = page;
  // For example, page 2 gives first = 6, so bars 6 to 10 show and bar 6 is pressed. A page outside
  // the tabs is ignored above.
  const int first = (page - 1) * kBarsPerPage + 1;
  for (int b = 1; b <= bar_count(); ++b) {
    CategoryBar& bar = bars_[static_cast<size_t>(b - 1)];
    // An unused bar stays hidden on every page.
    if (bar.used) bar.visible = b >= first && b < first + kBarsPerPage;
  }
  pressed_ = first;
  if (on_rebuilt) on_rebuilt();
}

void CategoryView::PressBar(int bar) {
  // A bar out of range or hidden leaves the pressed bar unchanged.
  if (bar < 1 || bar > bar_count() || !Bar(bar).visible) return;
  pressed_ = bar;
}

// Returns nullptr for any bar, root or child index out of range. A negative `child` selects the
// root itself.
const TreeNode* CategoryView::Node(const NodeRef& node) const {
  if (node.bar < 1 || node.bar > bar_count()) return nullptr;
  const std::vector<TreeNode>& roots = Bar(node.bar).nodes;
  if (node.root < 0 || node.root >= static_cast<int>(roots.size())) return nullptr;
  const TreeNode& root = roots[static_cast<size_t>(node.root)];
  if (node.child < 0) return &root;
  if (node.child >= static_cast<int>(root.children.size())) return nullptr;
  return &root.children[static_cast<size_t>(node.child)];
}

TreeNode* CategoryView::MutableNode(const NodeRef& node) {
  // Reuses Node's range checks. The node lives in `bars_`, which this non-const method may change.
  return const_cast<TreeNode*>(Node(node));
}

void CategoryView::Click(const NodeRef& node) {
  if (const TreeNode* n = Node(node)) state_.SelectedTaskId = n->id;
}

void CategoryView::SetRootImage(const NodeRef& node, bool expanded) {
  TreeNode* n = MutableNode(node);
  if (!n) return;
  n->expanded = expanded;
  // Keeps the flag and the image in step, then tells the widget which one node to redraw.
  n->image = expanded ? kTreeGroupExpanded : kTreeGroupCollapsed;
  if (on_node_changed) on_node_changed(node);
}

// Only a node with children opens and closes; a task node keeps its image.
void CategoryView::Expanding(const NodeRef& node) {
  const TreeNode* n = Node(node);
  if (node.child < 0 && n && !n->children.empty()) SetRootImage(node, true);
}

void CategoryView::Collapsing(const NodeRef& node) {
  // A child node never has children of its own, so the emptiness check excludes children as well.
  const TreeNode* n = Node(node);
  if (n && !n->children.empty()) SetRootImage(node, false);
}

void CategoryView::SelectionChanged(const NodeRef& node) {
  const TreeNode* n = Node(node);
  // Selecting a group root redraws its image from its stored `expanded` flag.
  if (!n || node.child >= 0 || n->children.empty()) return;
  SetRootImage(node, n->expanded);
}

bool CategoryView::OpensOnDoubleClick(const NodeRef& node) const {
  const TreeNode* n = Node(node);
  // Group nodes carry one of the group images, so only task nodes open the editor.
  return n && n->image == kTreeTask;
}

}  // namespace plenara
