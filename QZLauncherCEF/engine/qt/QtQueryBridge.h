// The object the launcher page reaches through the web channel. The injected script turns the
// page functions cefQuery and cefQueryCancel into calls of query and cancel, reports editable-focus
// changes through focusChanged, and receives answers through the answer signal. UI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace engine {

class QtQueryBridge : public QObject {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void(int id, const QString& request, bool persistent)> query;
    std::function<void(int id)> cancel;
    std::function<void(bool editable)> focus_changed;
  };

  explicit QtQueryBridge(Handlers handlers, QObject* parent = nullptr)
      : QObject(parent), handlers_(std::move(handlers)) {}

  Q_INVOKABLE void query(int id, const QString& request, bool persistent) {
    if (handlers_.query) handlers_.query(id, request, persistent);
  }
  Q_INVOKABLE void cancel(int id) {
    if (handlers_.cancel) handlers_.cancel(id);
  }
  Q_INVOKABLE void focusChanged(bool editable) {
    if (handlers_.focus_changed) handlers_.focus_changed(editable);
  }

 signals:
  void answer(int id, bool success, int errorCode, const QString& text);

 private:
  Handlers handlers_;
};

}  // namespace engine
