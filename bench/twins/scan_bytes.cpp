// Twin of the string writer's scan: one byte a step, tested against the table.
static size_t plain_run(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n && !s_needs_escape[p[i]]) i++;
    return i;
}
