// The object the launcher page reaches through the web channel. The injected script turns the
// page functions cefQuery and cefQueryCancel into calls of query and cancel, reports editable-focus
// changes through focusChanged, and receives answers through the answer signal. The channel's
// transport is visible to every frame, so each call carries the token that only the injected
// script of the main frame knows; calls without it are dropped. UI thread.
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
    std::function<void(const QString& regions_json)> regions_changed;
  };

  QtQueryBridge(QString token, Handlers handlers, QObject* parent = nullptr)
      : QObject(parent), token_(std::move(token)), handlers_(std::move(handlers)) {}

  Q_INVOKABLE void query(const QString& token, int id, const QString& request, bool persistent) {
    if (token == token_ && handlers_.query) handlers_.query(id, request, persistent);
  }
  Q_INVOKABLE void cancel(const QString& token, int id) {
    if (token == token_ && handlers_.cancel) handlers_.cancel(id);
  }
  Q_INVOKABLE void focusChanged(const QString& token, bool editable) {
    if (token == token_ && handlers_.focus_changed) handlers_.focus_changed(editable);
  }
  // The page's draggable regions as a JSON array of [x, y, width, height, draggable].
  Q_INVOKABLE void regionsChanged(const QString& token, const QString& regions_json) {
    if (token == token_ && handlers_.regions_changed) handlers_.regions_changed(regions_json);
  }

 signals:
  void answer(int id, bool success, int errorCode, const QString& text);

 private:
  const QString token_;
  Handlers handlers_;
};

}  // namespace engine
