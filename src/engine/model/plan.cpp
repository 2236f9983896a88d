#include "engine/model/plan.h"
