#include "hvdl_internal.h"
