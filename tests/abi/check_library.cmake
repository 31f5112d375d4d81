# Compares the shared library's dynamic symbols, SONAME and NEEDED entries with what hosts rely
# on. Run as: cmake -DLIB=<library> -DNM=<nm> -DREADELF=<readelf> [-DSANITIZE=<kind>]
# [-DSTATIC_YYJSON=ON] -P ... (the latter for a library with yyjson linked in).

set(expected
  hvdl_allow_writes hvdl_base_url hvdl_caps hvdl_download hvdl_fake_calls hvdl_fake_fail
  hvdl_fake_last_body hvdl_fake_last_url hvdl_fake_reset hvdl_fake_set hvdl_is_magnet_link
  hvdl_is_torrent_file hvdl_last_error hvdl_list hvdl_parse_season_episode hvdl_redact
  hvdl_result_json hvdl_runtime_type hvdl_set_io hvdl_stream_url hvdl_use_curl hvdl_use_fake
  hvdl_validate hvdl_version hvrch_get)
set(version_node HVDL_1.0)
set(soname libhalvex-halvexplayer-debrid-link-client.so.1)
set(allowed_needed "^(libc|libyyjson)\\.so(\\.[0-9]+)*$")
# The host guide promises that the plug-in runs on this C library version or later.
set(glibc_ceiling 2.34)
if(SANITIZE)
  set(allowed_needed "^(libc|libyyjson|libasan|libubsan|libtsan)\\.so(\\.[0-9]+)*$")
endif()

set(required_needed libc libyyjson)
if(STATIC_YYJSON)
  string(REPLACE "|libyyjson" "" allowed_needed "${allowed_needed}")
  set(required_needed libc)
endif()

set(problems "")

execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(exported "")
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name STREQUAL version_node)
      list(APPEND exported "${name}")
    endif()
  endif()
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  string(APPEND problems "exported symbols differ; extra: [${extra}] missing: [${missing}]\n")
endif()

execute_process(COMMAND ${READELF} -d ${LIB}
  OUTPUT_VARIABLE dyn_out RESULT_VARIABLE dyn_rc)
if(NOT dyn_rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" dyn_lines "${dyn_out}")
set(found_soname "")
set(needed "")
foreach(line IN LISTS dyn_lines)
  if(line MATCHES "\\(SONAME\\).*\\[(.*)\\]")
    set(found_soname "${CMAKE_MATCH_1}")
  elseif(line MATCHES "\\(NEEDED\\).*\\[(.*)\\]")
    list(APPEND needed "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT found_soname STREQUAL soname)
  string(APPEND problems "SONAME is '${found_soname}', expected '${soname}'\n")
endif()
foreach(lib IN LISTS needed)
  if(NOT lib MATCHES "${allowed_needed}")
    string(APPEND problems "needs ${lib} at run time\n")
  endif()
endforeach()
foreach(required IN LISTS required_needed)
  if(NOT needed MATCHES "(^|;)${required}\\.so")
    string(APPEND problems "does not name ${required} among its NEEDED entries [${needed}]\n")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -V ${LIB}
  OUTPUT_VARIABLE versions_out RESULT_VARIABLE versions_rc)
if(NOT versions_rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -V failed on ${LIB}")
endif()
string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" glibc_needs "${versions_out}")
set(glibc_needed 0)
foreach(need IN LISTS glibc_needs)
  string(REPLACE "Name: GLIBC_" "" need "${need}")
  if(need VERSION_GREATER glibc_needed)
    set(glibc_needed ${need})
  endif()
endforeach()
if(glibc_needed VERSION_GREATER glibc_ceiling)
  string(APPEND problems "needs glibc ${glibc_needed}; the host guide promises ${glibc_ceiling}\n")
endif()

# The host guide promises that a call takes only the time of the host's transport and of reading
# its answers: the library reads no clock, waits on nothing and opens no file or socket.
string(CONCAT denied_imports "^(.*sleep|clock_[a-z]+|time|gettimeofday|alarm|"
  "poll|ppoll|epoll_[a-z]+|select|pselect|pthread_cond_[a-z]+|sem_[a-z]+|"
  "socket|connect|getaddrinfo|open|open64|openat|fopen|fopen64|getenv|secure_getenv|setlocale)$")
execute_process(COMMAND ${NM} -D --undefined-only ${LIB}
  OUTPUT_VARIABLE undef_out RESULT_VARIABLE undef_rc)
if(NOT undef_rc EQUAL 0)
  message(FATAL_ERROR "${NM} --undefined-only failed on ${LIB}")
endif()
string(REPLACE "\n" ";" undef_lines "${undef_out}")
foreach(line IN LISTS undef_lines)
  if(line MATCHES " U ([^ @]+)" AND CMAKE_MATCH_1 MATCHES "${denied_imports}")
    string(APPEND problems "imports ${CMAKE_MATCH_1}, which the host guide says it never calls\n")
  endif()
endforeach()

# yyjson linked in stays inside: none of its symbols is exported, and none is looked up in
# whatever the host loaded.
if(STATIC_YYJSON)
  execute_process(COMMAND ${NM} -D ${LIB} OUTPUT_VARIABLE all_out RESULT_VARIABLE all_rc)
  if(NOT all_rc EQUAL 0)
    message(FATAL_ERROR "${NM} -D failed on ${LIB}")
  endif()
  string(REGEX MATCHALL "[ \t]yyjson_[A-Za-z0-9_]+" dynamic_yyjson "${all_out}")
  if(dynamic_yyjson)
    string(APPEND problems "yyjson symbols in the dynamic table:${dynamic_yyjson}\n")
  endif()
endif()

if(problems)
  message(FATAL_ERROR "${LIB}:\n${problems}")
endif()
list(LENGTH exported count)
message(STATUS "${count} exports, SONAME ${found_soname}, NEEDED [${needed}], glibc ${glibc_needed}")
