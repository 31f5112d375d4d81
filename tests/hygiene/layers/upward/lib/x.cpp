#include "x.h"
#include "app.h"
#include "deep.h"
