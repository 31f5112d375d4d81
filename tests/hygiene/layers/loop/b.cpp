#include "b.h"
#include "c.h"
