// The category view ("bulk view"): every live task that is not complete,
// grouped by category in bars, each with a tree of that category's tasks;
// sub-tasks hang under a node of their group's name. Five bars show at a
// time; the tabs "1", "2", "3" page through them, and as many more tabs as
// further categories need (the first fifteen bars keep their places).
//
// The day view's priority box and "Hide completed" narrow the day view
// only: the category view always lists every open task.
//
// The rows come from the view query (VdbQuery2), read through a ResultGrid.
// The bars and trees hold nothing but what PopulateBars put there; the
// widget only draws them.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/main_window_state.h"
#include "app/store/data_module.h"
#include "app/views/result_grid.h"

namespace plenara {

// The trees' images.
enum TreeImage : int {
  kTreeGroupExpanded = 0,
  kTreeGroupCollapsed = 1,
  kTreeTask = 2,
  kTreeImageCount = 3,
};

struct TreeNode {
  std::string text;
  int image = kTreeTask;
  // A task node's `RecordId`; a group node's: the `Subref` of its first
  // sub-task.
  int32_t id = 0;
  bool expanded = false;
  std::vector<TreeNode> children;
};

struct CategoryBar {
  // "Blank" while the bar is unused.
  std::string caption;
  bool used = false;
  bool visible = false;
  std::vector<TreeNode> nodes;
};

// A node of one bar's tree: a root node (child < 0) or a child of one.
struct NodeRef {
  int bar = 0;  // 1 ... 15
  int root = 0;
  int child = -1;
};

inline constexpr int kBarCount = 15;
inline constexpr int kBarsPerPage = 5;
inline constexpr std::string_view kUnusedBarCaption = "Blank";

class CategoryView {
 public:
  CategoryView(DataModule& data, MainWindowState& state);

  // Rebuilds every bar and tree from the view query.
  void PopulateBars();
  // Shows the bars of page `page` (1 ... 3) and opens its first bar.
  void TabSet1Click(int page);
  // A click on a bar's button opens that bar.
  void PressBar(int bar);

  // Tree events.
  void Click(const NodeRef& node);
  void Expanding(const NodeRef& node);
  void Collapsing(const NodeRef& node);
  void SelectionChanged(const NodeRef& node);
  // A double-click on `node` opens the editor: it shows the task image.
  bool OpensOnDoubleClick(const NodeRef& node) const;

  // Bars 1 ... bar_count(): at least 15, more while more categories are
  // listed (a multiple of five).
  int bar_count() const { return static_cast<int>(bars_.size()); }
  const CategoryBar& Bar(int bar) const { return bars_[static_cast<size_t>(bar - 1)]; }
  // The open bar, or 0 for none.
  int pressed_bar() const { return pressed_; }
  const std::vector<std::string>& tabs() const { return tabs_; }
  bool tab_row_visible() const { return tab_row_visible_; }
  // The chosen page (1 ... the number of tabs), or 0 while there are no
  // tabs.
  int page() const { return page_; }
  const TreeNode* Node(const NodeRef& node) const;
  const ResultGrid& result() const { return result_; }
  const MainWindowState& state() const { return state_; }
  // Counts the rebuilds: the trees changed when it did.
  int revision() const { return revision_; }

  // Told when the bars were rebuilt or paged, and when one node's image
  // changed.
  std::function<void()> on_rebuilt;
  std::function<void(const NodeRef&)> on_node_changed;

 private:
  TreeNode* MutableNode(const NodeRef& node);
  void SetRootImage(const NodeRef& node, bool expanded);

  DataModule& data_;
  MainWindowState& state_;
  ResultGrid result_;
  std::vector<CategoryBar> bars_;
  int pressed_ = 0;
  std::vector<std::string> tabs_;
  bool tab_row_visible_ = false;
  int page_ = 0;
  int revision_ = 0;
};

}  // namespace plenara
