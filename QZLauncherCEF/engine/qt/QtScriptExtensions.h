// The renderer side's script extensions on Qt WebEngine. Qt creates script contexts in its own
// helper processes, so each extension becomes a script of the browser's page that Qt runs at
// document creation in the main world of every frame, before the document's own scripts. The
// origin rule travels with it: the script first compares the document's origin with the origins
// the browser's query router allows and does nothing anywhere else. UI thread.
#pragma once

#include "QZLauncherCEF/engine/App.h"

namespace engine {

class QtBrowser;

// Adds the extensions of `handler` to the page of `browser` (replacing any of the same name).
// Nothing is added while the browser's client has no query router or the router allows no origin.
void InstallScriptExtensions(QtBrowser& browser, RenderProcessHandler* handler);

}  // namespace engine
