#include "base.h"
void on_event(int) {}
int tool_run() { return base_count(3); }
