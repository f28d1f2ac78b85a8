// The debug-only find dialog of a root window: a modeless dialog with the search text (at most 80
// characters), "Match case", the direction (down by default) and "Find Next"; it reports to its
// window as the original find dialog did (find next, closing). UI thread.
#pragma once

#include <QDialog>

#include <functional>

#include "QZLauncherCEF/cefclient/browser/native_window.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace client {

class QtFindDialog : public QDialog {
 public:
  QtFindDialog(QWidget* parent, std::function<void(const FindDialogEvent&)> report);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  FindDialogEvent Current(bool closing) const;

  std::function<void(const FindDialogEvent&)> report_;
  QLineEdit* text_ = nullptr;
  QCheckBox* match_case_ = nullptr;
  QRadioButton* down_ = nullptr;
  bool closed_reported_ = false;
};

}  // namespace client
