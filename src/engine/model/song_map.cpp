#include "engine/model/song_map.h"
