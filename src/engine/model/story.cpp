#include "engine/model/story.h"
