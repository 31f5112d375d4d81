#include <stdio.h>
#include "util.h"
#include "base.h"
#include "generated.h"
int util(void) { return base(); }
