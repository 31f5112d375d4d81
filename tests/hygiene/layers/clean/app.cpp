#include "base.h"
#include "sub/util.h"
int main() { return util(); }
