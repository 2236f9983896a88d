#include "engine/brain/brain.h"

namespace tavo::Brain {

void stopActive() {}

}  // namespace tavo::Brain
