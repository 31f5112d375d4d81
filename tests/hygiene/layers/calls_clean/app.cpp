#include "base.h"
void on_event(int) {}
__attribute__((weak)) void on_idle() {}
int app_run() { return base_count(twice(1)); }
