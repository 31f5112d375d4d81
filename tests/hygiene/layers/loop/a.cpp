#include "a.h"
#include "b.h"
#include "d.h"
