#include "engine/model/take_map.h"
