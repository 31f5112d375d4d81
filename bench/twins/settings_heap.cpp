// Twin of the settings reader's stack area: the reader's memory comes from the heap.
static int read_settings(hvdl_op* op, const char* text, size_t len, char* area, size_t n,
                         yyjson_doc** doc) {
    (void)area;
    (void)n;
    return hvdl_json_read(op, text, len, 0, NULL, doc);
}
