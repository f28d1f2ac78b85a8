/*
 * Holds the process-wide engine pointer; Set's release store pairs with Get's acquire load.
 */
#include "QZLauncherCEF/engine/Engine.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<Engine*> g_engine{nullptr};
}

Engine* Engine::Get() { return g_engine.load(std::memory_order_acquire); }
void Engine::Set(Engine* engine) { g_engine.store(engine, std::memory_order_release); }

}  // namespace engine
