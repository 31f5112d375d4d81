#include "x.h"
#include "app.h"
