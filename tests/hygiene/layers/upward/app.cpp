#include "app.h"
#include "x.h"
