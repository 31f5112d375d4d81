#include "api.h"
int a_step(int n) { return n <= 0 ? 0 : b_step(n - 1); }
