// hvdl_listing.h: the folder listings. Not installed.
#ifndef HVDL_LIB_LISTING_H
#define HVDL_LIB_LISTING_H

#include "hvdl_session.h"

// Declares the listing operations, which take the caller's output and message buffers; the root
// one gets no session, hence neither transport nor key.
int hvdl_do_list_root(hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_downloader(hvdl_sess* s, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_seedbox(hvdl_sess* s, hvdl_buf* out, char* msg, size_t mn);
int hvdl_do_list_seedbox_item(hvdl_sess* s, const char* tid, hvdl_buf* out, char* msg, size_t mn);

#endif  // HVDL_LIB_LISTING_H
