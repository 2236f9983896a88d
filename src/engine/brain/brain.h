// The external story writer: runs the `claude` program and reads its story.
#pragma once

namespace tavo::Brain {

// Asks the running writer process, if any, to terminate; never waits. Safe to call from the
// engine's signal thread.
void stopActive();

}  // namespace tavo::Brain
