/*
 * Builds a non-modal about window from an icon, the program name in a larger bold font, a version
 * line, a record-count line and an Ok button that closes the window. The version is fixed at
 * construction. The record count is asked for anew on each Open through the callback, which may be
 * empty. Open shows and raises the window, and centres it only when it was not already visible, so
 * a window left open keeps its place.
 */
#include "app/shell/about_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "app/shell/window_place.h"

namespace plenara {

AboutWindow::AboutWindow(QString version, std::function<std::optional<int>()> record_count,
                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      record_count_(std::move(record_count)) {
  setWindowTitle(QStringLiteral("About"));
  auto* icon = new QSvgWidget(QStringLiteral(":/plenara.svg"), this);
  icon->setFixedSize(64, 64);
  auto* name = new QLabel(QStringLiteral("Plenara"), this);
  QFont large = name->font();
  large.setPointSizeF(large.pointSizeF() * 2.2);
  large.setBold(true);
  name->setFont(large);
  version_ = new QLabel(QStringLiteral("Version: ") + version, this);
  records_ = new QLabel(this);
  ok_ = new QPushButton(QStringLiteral("Ok"), this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QWidget::close);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(name, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(version_);
  layout->addWidget(records_);
  layout->addStretch();
  layout->addLayout(buttons);
}

void AboutWindow::Open(const QWidget* over) {
  // An empty callback, or one that returns nothing, gives "No database is open."
  const std::optional<int> count = record_count_ ? record_count_() : std::nullopt;
  records_->setText(count ? QStringLiteral("%1 Records").arg(*count)
                          : QStringLiteral("No database is open."));
  // Read before show(), which makes the window visible.
  const bool first = !isVisible();
  show();
  // Placed once its size is settled.
  if (first) CentreOver(this, over ? over : parentWidget());
  raise();
  activateWindow();
}

QString AboutWindow::VersionText() const {
  return version_->text();
}

QString AboutWindow::RecordsText() const {
  return records_->text();
}

}  // namespace plenara
