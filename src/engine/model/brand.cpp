#include "engine/model/brand.h"
