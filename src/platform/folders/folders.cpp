#include "platform/folders/folders.h"
