// Script that the renderer side adds to the pages' script world. The engine runs `source` as each
// new script context of a browser is created (the main world of every frame's document, before the
// document's own scripts run), and only in documents whose origin the browser's query router
// allows (the application's own pages). Pages of other origins never see what it defines.
#pragma once

#include <string>

namespace engine {

struct ScriptExtension {
  // Tells extensions apart (and names the script in the engine's tools); unique per application.
  std::string name;
  // A JavaScript program, run in a function scope of its own.
  std::string source;
};

}  // namespace engine
