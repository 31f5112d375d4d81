// Twin of the two-digit decimal writer: one digit a step.
int hvdl_buf_decimal(hvdl_buf* b, long long v) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        *--p = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    return hvdl_buf_add(b, p, (size_t)(end - p));
}
