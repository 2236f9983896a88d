#include "engine/model/promo_copy.h"
