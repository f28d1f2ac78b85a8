/*
 * Builds the find dialog's widgets and reports their state through the callback. Find Next sends a
 * find-next event, while Cancel, Escape or the window's close send a closing event. Current reads
 * the three controls on each call, so every event carries what the fields show at that moment.
 */
#include "QZLauncherCEF/cefclient/qt/qt_find_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace client {

QtFindDialog::QtFindDialog(QWidget* parent, std::function<void(const FindDialogEvent&)> report)
    : QDialog(parent), report_(std::move(report)) {
  setWindowTitle(QStringLiteral("Find"));
  setObjectName(QStringLiteral("QZFindDialog"));
  setModal(false);
  text_ = new QLineEdit(this);
  text_->setMaxLength(80);
  match_case_ = new QCheckBox(QStringLiteral("Match &case"), this);
  auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
  auto* up = new QRadioButton(QStringLiteral("&Up"), direction);
  down_ = new QRadioButton(QStringLiteral("&Down"), direction);
  down_->setChecked(true);
  auto* direction_layout = new QHBoxLayout(direction);
  direction_layout->addWidget(up);
  direction_layout->addWidget(down_);
  auto* find_next = new QPushButton(QStringLiteral("&Find Next"), this);
  find_next->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Fi&nd what:"), this));
  row->addWidget(text_);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(find_next);
  buttons->addWidget(cancel);
  auto* left = new QVBoxLayout;
  left->addLayout(row);
  auto* options = new QHBoxLayout;
  options->addWidget(match_case_);
  options->addWidget(direction);
  left->addLayout(options);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(buttons);

  connect(find_next, &QPushButton::clicked, this, [this] {
    if (report_) report_(Current(false));
  });
  // Cancel goes through reject, the same path as Escape, so it reports closing as well.
  connect(cancel, &QPushButton::clicked, this, &QtFindDialog::reject);
}

FindDialogEvent QtFindDialog::Current(bool closing) const {
  FindDialogEvent event;
  event.closing = closing;
  // Each event has exactly one of closing and find_next set.
  event.find_next = !closing;
  // The search text is passed on as UTF-8.
  event.text = text_->text().toUtf8().toStdString();
  event.match_case = match_case_->isChecked();
  event.search_down = down_->isChecked();
  return event;
}

void QtFindDialog::closeEvent(QCloseEvent* event) {
  // The flag keeps a dismissal that runs both close paths from reporting closing twice.
  if (!closed_reported_ && report_) {
    closed_reported_ = true;
    report_(Current(true));
  }
  QDialog::closeEvent(event);
}

void QtFindDialog::reject() {
  if (!closed_reported_ && report_) {
    closed_reported_ = true;
    report_(Current(true));
  }
  QDialog::reject();
}

}  // namespace client
