#include "platform/user/user.h"
