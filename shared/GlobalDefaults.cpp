#include "shared/GlobalDefaults.h"
