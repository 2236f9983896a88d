#include "engine/model/edit.h"
