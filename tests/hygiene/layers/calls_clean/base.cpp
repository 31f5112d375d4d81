#include "base.h"
int base_count(int n) {
    on_event(n);
    on_idle();
    return twice(n);
}
