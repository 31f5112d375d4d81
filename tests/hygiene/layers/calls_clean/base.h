#pragma once
int base_count(int n);
// Each program built on base says what an event does; one may keep the default idle hook.
void on_event(int n);
void on_idle();
inline int twice(int n) { return 2 * n; }
