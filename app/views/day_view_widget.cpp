/*
 * Shows DayView's grid in a Qt table and turns the table's clicks and keys into DayView calls.
 * DayGridModel holds no rows of its own: it maps each displayed row to a real DayGrid row and
 * answers every role from that DayRow's fields and cells. DayGridView turns mouse, key and
 * context-menu events into its on_select, on_expand, on_edit and on_menu callbacks. DayViewWidget
 * builds the date and filter bar over the grid and passes each control's change to DayView through
 * Run. When DayView reports a change, OnChange refreshes or resets the model and then puts the
 * current row back on the selected task. The view's moving_ flag keeps those moves from being
 * reported as clicks.
 */
#include "app/views/day_view_widget.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/guard.h"
#include "app/shell/help_book.h"
#include "app/shell/help_contexts.h"
#include "app/shell/qt_dates.h"
#include "app/store/codes.h"

namespace plenara {

namespace {

// Every row has this height in pixels, because the vertical sections are fixed to it in the view's
// constructor.
constexpr int kRowHeight = 21;
// Used both as the view's icon size and as the centred square the delegate paints each picture in.
constexpr int kIconSize = 16;

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// Cells 0, 1 and 3 show one centred picture; the name cell draws as usual.
class DayGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The name column uses the standard painting, so it gets its text, font, colours and overdue
  // mark as usual.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (index.column() == kColName) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QIcon icon = opt.icon;
    opt.icon = QIcon();
    opt.text.clear();
    // With its picture and text taken out, the style draws only the cell's background, selection
    // and focus frame; the picture is then painted by hand so that it sits centred instead of at
    // the cell's left.
    opt.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    const QWidget* widget = opt.widget;
    // Falls back to the application style when the option carries no widget.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (!icon.isNull()) {
      const QRect at = QStyle::alignedRect(opt.direction, Qt::AlignCenter,
                                           QSize(kIconSize, kIconSize), opt.rect);
      icon.paint(painter, at);
    }
  }
};

}  // namespace

// ------------------------------------------------------------ DayGridModel

DayGridModel::DayGridModel(const DayGrid& grid, const ViewIcons& icons, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), icons_(icons) {}

// A flat table: any valid parent has no children. The count is the grid's displayed rows, and
// RowAt maps each one to a real row.
int DayGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.DisplayedRowCount();
}

int DayGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kDayColumnCount;
}

// A negative real row means the displayed index shows nothing; data then answers an empty QVariant
// for every role.
const DayRow* DayGridModel::RowAt(int displayed) const {
  const int real = grid_.RealRow(displayed);
  return real < 0 ? nullptr : &grid_.Row(real);
}

QVariant DayGridModel::data(const QModelIndex& index, int role) const {
  const DayRow* row = index.isValid() ? RowAt(index.row()) : nullptr;
  if (!row) return {};
  const int col = index.column();
  const bool name = col == kColName;
  switch (role) {
    case Qt::DisplayRole:
      // Only the name column and the hidden data columns (kColRecordId onwards) carry text, taken
      // from the cell with the same number as the column; the node, status and type columns show
      // only pictures.
      if (name || col >= kColRecordId) return Text(row->cells[static_cast<size_t>(col)]);
      return {};
    case Qt::DecorationRole: {
      QIcon icon;
      // Only a row that heads a group (node_span above 0) gets a node picture; Node(true) is the
      // open look.
      if (col == kColNode && row->node_span > 0) icon = icons_.Node(!row->collapsed);
      if (col == kColStatus) icon = icons_.Day(row->StatusImage());
      if (col == kColType) icon = icons_.Day(row->TypeImage());
      // Overdue shows by a mark as well as by colour.
      if (name && row->overdue) icon = icons_.Overdue();
      return icon.isNull() ? QVariant() : QVariant(icon);
    }
    // The font starts from the one SetLook stored, so styled rows follow the view's own font; only
    // the name cell is styled.
    case Qt::FontRole: {
      if (!name) return {};
      QFont font = font_;
      font.setBold(row->bold);
      font.setItalic(row->italic);
      font.setStrikeOut(row->strike);
      return font;
    }
    case Qt::ForegroundRole:
      if (!name) return {};
      return NameColors(*row, palette_).text;
    case Qt::BackgroundRole: {
      if (!name) return {};
      // An invalid colour gives no value, so the style's normal background shows through.
      const QColor background = NameColors(*row, palette_).background;
      return background.isValid() ? QVariant(background) : QVariant();
    }
    case Qt::ToolTipRole:
      if (name && !row->comment.empty()) return Text(row->comment);
      return {};
    case Qt::AccessibleTextRole: {
      if (col == kColNode) {
        if (row->node_span == 0) return QString();
        return row->collapsed ? QStringLiteral("Collapsed group") : QStringLiteral("Open group");
      }
      if (col == kColStatus) {
        if (row->group) return QStringLiteral("Group");
        // The status cell's text is read as a number, with -1 when it isn't one; for example "2"
        // names kTaskStatusCaptions[2], while -1 or a number past the table gives an empty name.
        const int status = CellNumber(row->cells[kColStatus], -1);
        if (status < 0 || status >= static_cast<int>(kTaskStatusCaptions.size())) return QString();
        return Text(std::string(kTaskStatusCaptions[static_cast<size_t>(status)]));
      }
      if (col == kColType) {
        // The type picture's offset from kImageTask picks the caption: kImageTask itself gives
        // caption 0.
        const int type = row->TypeImage() - kImageTask;
        if (type < 0 || type >= static_cast<int>(kTaskTypeCaptions.size())) return QString();
        return Text(std::string(kTaskTypeCaptions[static_cast<size_t>(type)]));
      }
      // Screen readers get in words what the mark and the strike-out show, for example "Pay rent,
      // overdue, complete".
      if (name) {
        QString text = Text(row->cells[kColName]);
        if (row->overdue) text += QStringLiteral(", overdue");
        if (row->strike) text += QStringLiteral(", complete");
        return text;
      }
      return {};
    }
    case Qt::AccessibleDescriptionRole:
      if (name && !row->comment.empty()) return Text(row->comment);
      return {};
    case kNodeRole:
      // DayGridView's HasNodeAt and ExpandedAt read this value from column 0.
      return row->node_span == 0 ? 0 : row->collapsed ? 2 : 1;
    default:
      return {};
  }
}

// The model copies nothing, so a reset with nothing between its two calls is enough to make the
// view reread the counts and every cell from grid_.
void DayGridModel::Reset() {
  beginResetModel();
  endResetModel();
}

// Marks the whole table as changed. An empty grid is skipped because index(-1, …) would be
// invalid.
void DayGridModel::CellsChanged() {
  if (rowCount() == 0) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, kDayColumnCount - 1));
}

// The font and colour roles depend on these values, so every cell is refreshed.
void DayGridModel::SetLook(const QFont& font, const QPalette& palette) {
  font_ = font;
  palette_ = palette;
  CellsChanged();
}

// ------------------------------------------------------------- DayGridView

DayGridView::DayGridView(QWidget* parent) : QTableView(parent) {
  setObjectName(QStringLiteral("dayGrid"));
  setAccessibleName(QStringLiteral("Tasks of the day"));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Fixed sections keep every row at kRowHeight, even though word wrap is on.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(true);
  setIconSize(QSize(kIconSize, kIconSize));
  // Tab leaves the grid instead of stepping through its cells.
  setTabKeyNavigation(false);
  // The view owns the delegate as its parent.
  setItemDelegate(new DayGridDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Both HasNodeAt and ExpandedAt read kNodeRole from column 0 and answer false while no model is
// set.
bool DayGridView::HasNodeAt(int displayed) const {
  return model() && model()->index(displayed, kColNode).data(DayGridModel::kNodeRole).toInt() != 0;
}

bool DayGridView::ExpandedAt(int displayed) const {
  return model() && model()->index(displayed, kColNode).data(DayGridModel::kNodeRole).toInt() == 1;
}

// A left press on a node opens or closes its group before the base press runs. The row pressed is
// then reported as selected, whichever column it was.
void DayGridView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && at.isValid() && at.column() == kColNode &&
      HasNodeAt(at.row()) && on_expand) {
    on_expand(at.row(), !ExpandedAt(at.row()));
  }
  QTableView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && at.isValid() && on_select) on_select(at.row());
}

void DayGridView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  // A double-click on the node column goes to the base handler, so it only toggles through the
  // presses. On any other column the task is selected first, so that editing acts on the row that
  // was clicked.
  if (event->button() == Qt::LeftButton && at.isValid() && at.column() != kColNode && on_edit) {
    if (on_select) on_select(at.row());
    on_edit();
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

// Left or Minus closes an open node, and Right or Plus opens a closed one. In every other case the
// key goes to the table, so the arrows still move when there is no node to change.
void DayGridView::keyPressEvent(QKeyEvent* event) {
  const int row = currentIndex().isValid() ? currentIndex().row() : -1;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (on_edit && row >= 0) {
        on_edit();
        return;
      }
      break;
    case Qt::Key_Left:
    case Qt::Key_Minus:
      if (row >= 0 && HasNodeAt(row) && ExpandedAt(row) && on_expand) {
        on_expand(row, false);
        return;
      }
      break;
    case Qt::Key_Right:
    case Qt::Key_Plus:
      if (row >= 0 && HasNodeAt(row) && !ExpandedAt(row) && on_expand) {
        on_expand(row, true);
        return;
      }
      break;
    default:
      break;
  }
  QTableView::keyPressEvent(event);
}

void DayGridView::contextMenuEvent(QContextMenuEvent* event) {
  // A mouse-opened menu appears at the cursor. A keyboard-opened one appears over the current
  // cell's centre, or at the event's own position when no cell is current.
  QPoint at = event->globalPos();
  if (event->reason() == QContextMenuEvent::Mouse) {
    // The menu acts on the row it was opened over.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
      // The current index goes to the name column so that its highlight and focus match a normal
      // click.
      setCurrentIndex(model()->index(index.row(), kColName));
      if (on_select) on_select(index.row());
    }
  } else if (currentIndex().isValid()) {
    at = viewport()->mapToGlobal(visualRect(currentIndex()).center());
  }
  if (on_menu) on_menu(at);
  event->accept();
}

void DayGridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // A theme or font change reaches the model, because NameColors and the font role depend on the
  // view's palette and font. Other models are left alone by the qobject_cast.
  if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) && model()) {
    if (auto* m = qobject_cast<DayGridModel*>(model())) m->SetLook(font(), palette());
  }
}

void DayGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Moves made by ShowCurrentRow set moving_ and are not reported. Moves made with the keys count
  // as a selection.
  if (!moving_ && current.isValid() && on_select) on_select(current.row());
}

// ----------------------------------------------------------- DayViewWidget

DayViewWidget::DayViewWidget(DayView& day, const ViewIcons& icons, Messages& messages,
                             QWidget* parent)
    : QWidget(parent), day_(day), messages_(messages) {
  setObjectName(QStringLiteral("dayView"));

  auto* date_label = new QLabel(QStringLiteral("&Date:"), this);
  date_ = new QDateEdit(this);
  date_->setObjectName(QStringLiteral("viewDate"));
  date_->setCalendarPopup(true);
  date_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  // Limits the picker to years 100 through 9999.
  date_->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
  // With keyboard tracking off, dateChanged fires only when typing is finished, not at each digit;
  // the priority box below works the same way.
  date_->setKeyboardTracking(false);
  date_->setAccessibleName(QStringLiteral("View date"));
  date_label->setBuddy(date_);
  today_ = new QToolButton(this);
  today_->setObjectName(QStringLiteral("today"));
  today_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The calendar pop-up offers the way back to today too.
  calendar_today_ = new QPushButton(QStringLiteral("Today"));
  calendar_today_->setObjectName(QStringLiteral("calendarToday"));
  // The calendar's own box layout gets the extra button at its end. When the layout is not a box
  // layout, the button is only made a child of the calendar.
  if (auto* box = qobject_cast<QBoxLayout*>(date_->calendarWidget()->layout())) {
    box->addWidget(calendar_today_);
  } else {
    calendar_today_->setParent(date_->calendarWidget());
  }
  previous_ = new QToolButton(this);
  previous_->setObjectName(QStringLiteral("previousDay"));
  next_ = new QToolButton(this);
  next_->setObjectName(QStringLiteral("nextDay"));

  auto* priority_label = new QLabel(QStringLiteral("&Priority:"), this);
  priority_ = new QSpinBox(this);
  priority_->setObjectName(QStringLiteral("priority"));
  priority_->setRange(1, 5);
  // Starts at 5, the same value DayView's priority_ starts with.
  priority_->setValue(5);
  priority_->setKeyboardTracking(false);
  priority_->setToolTip(QStringLiteral("Filter priorities"));
  priority_->setAccessibleName(QStringLiteral("Highest priority shown"));
  priority_->setAccessibleDescription(QStringLiteral("Filter priorities"));
  priority_label->setBuddy(priority_);
  SetHelpContext(priority_, help::kPriorities);
  hide_completed_ = new QCheckBox(QStringLiteral("Hide &completed"), this);
  hide_completed_->setObjectName(QStringLiteral("hideCompleted"));
  hide_completed_->setToolTip(QStringLiteral("Hide/Show completed"));
  report_ = new QToolButton(this);
  report_->setObjectName(QStringLiteral("reports"));
  SetHelpContext(report_, help::kReports);

  // The model reads DayView's grid by reference, so the grid must outlive it.
  model_ = new DayGridModel(day_.grid(), icons, this);
  grid_ = new DayGridView(this);
  grid_->setModel(model_);
  // The model needs a font and palette before the first paint; changeEvent keeps them up to date
  // after that.
  model_->SetLook(grid_->font(), grid_->palette());
  grid_->horizontalHeader()->setMinimumSectionSize(16);
  grid_->setColumnWidth(kColNode, 20);
  grid_->setColumnWidth(kColStatus, 25);
  grid_->setColumnWidth(kColName, 151);
  grid_->setColumnWidth(kColType, 32);
  grid_->horizontalHeader()->setSectionResizeMode(kColName, QHeaderView::Stretch);
  // The data columns carry each row's task for the commands; never shown.
  for (int col = kColRecordId; col < kDayColumnCount; ++col) grid_->setColumnHidden(col, true);
  SetHelpContext(grid_, help::kDayGrid);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(2);
  top->addWidget(date_label);
  top->addWidget(date_, 1);
  top->addWidget(today_);
  top->addWidget(previous_);
  top->addWidget(next_);
  auto* filters = new QHBoxLayout;
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(2);
  filters->addWidget(priority_label);
  filters->addWidget(priority_);
  filters->addWidget(hide_completed_, 1);
  filters->addWidget(report_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addLayout(filters);
  layout->addWidget(grid_, 1);

  ShowViewDate();
  // A date that cannot be converted is ignored. A date equal to the day part of view_date changes
  // nothing, so the view is not rebuilt when it already shows that day.
  connect(date_, &QDateEdit::dateChanged, this, [this](QDate date) {
    TDateTime d = 0;
    if (!FromQDate(date, d)) return;
    if (d == DateOf(day_.state().view_date)) return;
    // Run hands the work to Guarded together with the widget's Messages.
    Run([&] { day_.SetViewDate(d); });
  });
  connect(priority_, &QSpinBox::valueChanged, this,
          [this](int value) { Run([&] { day_.SetPriority(value); }); });
  connect(hide_completed_, &QCheckBox::clicked, this,
          [this](bool checked) { Run([&] { day_.SetHideCompleted(checked); }); });

  // A click calls Click directly, without Run.
  grid_->on_select = [this](int row) { day_.Click(row); };
  grid_->on_expand = [this](int row, bool expand) {
    Run([&] { day_.SetGroupExpanded(row, expand); });
  };
  grid_->on_edit = [this] {
    if (on_edit) on_edit();
  };
  grid_->on_menu = [this](QPoint at) {
    if (on_menu) on_menu(at);
  };
  // on_change holds a single function, so this replaces any handler set earlier.
  day_.on_change = [this](DayChange change) { OnChange(change); };
}

void DayViewWidget::SetActions(QAction* previous_day, QAction* next_day, QAction* reports,
                               QAction* today) {
  previous_->setDefaultAction(previous_day);
  next_->setDefaultAction(next_day);
  report_->setDefaultAction(reports);
  today_->setDefaultAction(today);
  connect(calendar_today_, &QPushButton::clicked, this, [this, today] {
    // The pop-up closes first, so that the date picker shows the new date.
    date_->calendarWidget()->window()->hide();
    today->trigger();
  });
  for (QToolButton* b : {previous_, next_, report_, today_}) {
    b->setAutoRaise(true);
    // The buttons are named for screen readers from their actions' texts, so the actions must be
    // set just above.
    b->setAccessibleName(b->defaultAction()->text());
  }
}

template <typename Work>
void DayViewWidget::Run(Work&& work) {
  Guarded(messages_, std::forward<Work>(work));
}

void DayViewWidget::OnChange(DayChange change) {
  // A kCells change keeps the rows, so a cell refresh is enough. Any other change resets the model
  // and then puts the current row back.
  if (change == DayChange::kCells) {
    model_->CellsChanged();
    return;
  }
  model_->Reset();
  ShowCurrentRow();
  // Only a full rebuild can come with a new view date, so only then is the picker updated.
  if (change == DayChange::kRebuilt) ShowViewDate();
}

void DayViewWidget::ShowViewDate() {
  const QDate date = ToQDate(day_.state().view_date);
  // An invalid date, or the date already shown, leaves the picker as it is.
  if (!date.isValid() || date == date_->date()) return;
  // Blocking the picker's signals stops this programmatic change from coming back through
  // dateChanged into SetViewDate.
  const QSignalBlocker block(date_);
  date_->setDate(date);
}

void DayViewWidget::ShowCurrentRow() {
  // The highlight is on the row of the selected task, so that what the
  // commands act on is what the grid shows selected.
  const DayGrid& g = day_.grid();
  const int32_t id = day_.state().SelectedTaskId;
  const auto shows = [&](int real) {
    const std::string& cell = g.Row(real).cells[kColRecordId];
    // An empty record-id cell never matches. A cell that is not a number reads as -1, which
    // matches only an id of -1.
    return !cell.empty() && CellNumber(cell, -1) == id;
  };
  // The row last clicked, while it still shows the task; else the first
  // task row that does.
  const int clicked = day_.state().SelectedRealRow;
  int shown =
      clicked >= 0 && clicked < g.RowCount() && shows(clicked) ? g.DisplayedRow(clicked) : -1;
  // The search runs only when a task is selected (id not 0), and it skips group rows.
  for (int d = 0; shown < 0 && id != 0 && d < g.DisplayedRowCount(); ++d) {
    if (shows(g.RealRow(d)) && !g.Row(g.RealRow(d)).group) shown = d;
  }
  // moving_ stops currentChanged from reporting this move as a click.
  grid_->moving_ = true;
  if (shown >= 0) {
    grid_->setCurrentIndex(model_->index(shown, kColName));
  } else {
    // When no displayed row shows the task, nothing is highlighted.
    grid_->selectionModel()->clear();
  }
  grid_->moving_ = false;
}

}  // namespace plenara
