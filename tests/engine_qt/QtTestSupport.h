// Shared helpers of the suites on the real engine (defined in QtTestSupport.cc): the one engine of
// the test executable (made by its main, QtTestMain.cc or the off-screen suite's OsrTestMain.cc,
// with the launcher's browser application, in a temporary working folder), pumping the UI loop
// until a condition holds, running script in a view, and saving screenshots.
#pragma once

#include <QImage>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <string>

class QWebEngineView;

namespace engine {
class QtEngine;
}

namespace qttest {

extern engine::QtEngine* g_engine;

// Pumps the UI loop until `done` holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000);
// Runs `code` in the view's page and returns its result.
QVariant Evaluate(QWebEngineView* view, const QString& code);
// The same with the result as text.
std::string EvaluateText(QWebEngineView* view, const std::string& code);
// The text content of the page's element with the id `id`.
std::string ElementText(QWebEngineView* view, const char* id);
// The default launcher page as a file URL.
std::string PageUrl();
// `widget` (the view or a window holding it) as the view's page shows it now: once the page has
// ended its transitions (a bar growing) and drawn two frames since the call, grabbed until two
// grabs a moment apart agree (at most a few seconds), so that a frame on its way to the widget on
// a busy machine is not missed.
QImage GrabPainted(QWidget* widget, QWebEngineView* view);
// Saves `image` as <build>/test-artifacts/<name>; false when it cannot be written.
bool SaveArtifact(const QImage& image, const std::string& name);
// The top-level widget named `name`, or null.
QWidget* TopLevelNamed(const QString& name);
// Once a visible top-level widget named `name` is up, runs `act` on it once (polled from the
// running loop, also from a dialog's own loop).
void WhenShown(const QString& name, std::function<void(QWidget*)> act);

}  // namespace qttest
