# yyjson for the plug-in: the system's shared libyyjson 0.10.0 by default, or, with
# HVDL_STATIC_YYJSON, yyjson 0.10.0 compiled from its source into the plug-in with every symbol
# hidden, so that the plug-in needs no libyyjson at run time and nothing a host loads can take
# its place. Either way the target is yyjson::yyjson.
set(HVDL_YYJSON_SOURCE_DIR /usr/local/src/yyjson-0.10.0 CACHE PATH
    "yyjson 0.10.0's unpacked source, for HVDL_STATIC_YYJSON (scripts/install-deps.sh puts it here)")

if(NOT HVDL_STATIC_YYJSON)
  find_package(yyjson CONFIG QUIET)
  if(NOT TARGET yyjson::yyjson)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(YYJSON REQUIRED IMPORTED_TARGET yyjson=0.10.0)
    add_library(yyjson::yyjson ALIAS PkgConfig::YYJSON)
  endif()
  return()
endif()

set(hvdl_yyjson_src ${HVDL_YYJSON_SOURCE_DIR}/src)
if(NOT EXISTS ${hvdl_yyjson_src}/yyjson.c OR NOT EXISTS ${hvdl_yyjson_src}/yyjson.h)
  message(FATAL_ERROR "HVDL_STATIC_YYJSON needs yyjson 0.10.0's source, with src/yyjson.c, in "
    "HVDL_YYJSON_SOURCE_DIR (now ${HVDL_YYJSON_SOURCE_DIR}): run scripts/install-deps.sh, or "
    "set HVDL_YYJSON_SOURCE_DIR to an unpacked yyjson 0.10.0")
endif()
file(STRINGS ${hvdl_yyjson_src}/yyjson.h hvdl_yyjson_version REGEX "define YYJSON_VERSION_STRING")
if(NOT hvdl_yyjson_version MATCHES "\"0\\.10\\.0\"")
  message(FATAL_ERROR "${hvdl_yyjson_src}/yyjson.h is not yyjson 0.10.0: ${hvdl_yyjson_version}")
endif()

add_library(hvdl_yyjson_static STATIC ${hvdl_yyjson_src}/yyjson.c)
target_include_directories(hvdl_yyjson_static SYSTEM PUBLIC ${hvdl_yyjson_src})
# yyjson marks its interface for export; linked into the plug-in it stays hidden, in yyjson's
# own objects and in the calls to it alike, so those calls bind inside the library.
target_compile_definitions(hvdl_yyjson_static PUBLIC
  "yyjson_api=__attribute__((visibility(\"hidden\")))")
# One section a routine, so that the link drops what the plug-in never calls (the file readers
# and writers among them: the plug-in opens no file).
target_compile_options(hvdl_yyjson_static PRIVATE -fvisibility=hidden -ffunction-sections
  -fdata-sections)
set_target_properties(hvdl_yyjson_static PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(yyjson::yyjson ALIAS hvdl_yyjson_static)
