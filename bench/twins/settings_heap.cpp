// Twin of the settings reader's stack area: the reader's memory comes from the heap.
static int read_settings(const char* text, size_t len, char* area, size_t n, yyjson_doc** doc,
                         char* msg, size_t mn) {
    (void)area;
    (void)n;
    return hvdl_json_read(text, len, 0, NULL, doc, msg, mn);
}
