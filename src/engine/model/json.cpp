#include "engine/model/json.h"
