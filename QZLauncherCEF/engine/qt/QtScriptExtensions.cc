#include "QZLauncherCEF/engine/qt/QtScriptExtensions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <string>
#include <vector>

#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/qt/QtBrowser.h"
#include "QZLauncherCEF/engine/qt/QtStrings.h"

namespace engine {

namespace {

QString ScriptName(const ScriptExtension& extension) {
  return QStringLiteral("qz-extension-") + ToQ(extension.name);
}

// The page script of one extension, guarded by `allowed_origins` (as QueryRouter keeps them).
std::string BuildScriptExtensionSource(const ScriptExtension& extension,
                                       const std::vector<std::string>& allowed_origins) {
  // The origins as a JSON array of strings: a valid script literal whatever they hold.
  QJsonArray origins;
  for (const auto& origin : allowed_origins) origins.append(ToQ(origin));
  const std::string origin_list = QJsonDocument(origins).toJson(QJsonDocument::Compact).toStdString();
  // location.origin is the document's real origin: "file://" for files, "null" for opaque ones
  // (data URLs, sandboxed documents), which never match.
  return "(function (origins) {\n"
         "  if (origins.indexOf(String(location.origin)) < 0) return;\n"
         "  (function () {\n" +
         extension.source +
         "\n  })();\n"
         "})(" +
         origin_list + ");\n";
}

}  // namespace

void InstallScriptExtensions(QtBrowser& browser, RenderProcessHandler* handler) {
  QWebEnginePage* page = browser.page();
  if (!page || !handler) return;
  QueryRouter* router = browser.client() ? browser.client()->GetQueryRouter() : nullptr;
  if (!router || router->GetAllowedOrigins().empty()) return;
  QWebEngineScriptCollection& scripts = page->scripts();
  for (const ScriptExtension& extension : handler->GetScriptExtensions()) {
    const QString name = ScriptName(extension);
    for (const QWebEngineScript& old : scripts.find(name)) scripts.remove(old);
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(ToQ(BuildScriptExtensionSource(extension, router->GetAllowedOrigins())));
    scripts.insert(script);
  }
}

}  // namespace engine
