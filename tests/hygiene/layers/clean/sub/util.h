#pragma once
#include "../base.h"
int util(void);
