#include "api.h"
int b_step(int n) { return n <= 0 ? 1 : a_step(n - 1); }
