#pragma once
// Both halves declared in one header, so that neither half includes the other.
int a_step(int n);
int b_step(int n);
