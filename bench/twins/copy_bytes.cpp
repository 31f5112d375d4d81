// Twin of the string writer's scan and copy: one byte a step, tested against the table.
static size_t copy_plain_run(char* w, const unsigned char* p, size_t n) {
    size_t i = 0;
    for (; i < n && !s_needs_escape[p[i]]; i++) w[i] = (char)p[i];
    return i;
}
