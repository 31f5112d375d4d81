// Twin of the string writer's block copy: the plain run is found first and copied after.
static size_t copy_plain_run(char* w, const unsigned char* p, size_t n) {
    size_t run = plain_run(p, n);
    memcpy(w, p, run);
    return run;
}
