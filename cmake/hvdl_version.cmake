# The version has one source, project(VERSION) in the top-level CMakeLists.txt. From it come the
# shared library's file name and SONAME, hvdl_version() (through the generated hvdl_version.h),
# the pkg-config file and the CMake package's version file.
foreach(part MAJOR MINOR PATCH)
  if(NOT PROJECT_VERSION_${part} MATCHES "^[0-9]+$" OR PROJECT_VERSION_${part} GREATER 255)
    message(FATAL_ERROR "project(VERSION) needs MAJOR.MINOR.PATCH, each 0 to 255: "
                        "HVDL_VERSION_HEX gives each one byte")
  endif()
endforeach()
math(EXPR hvdl_version_number
  "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}"
  OUTPUT_FORMAT HEXADECIMAL)
# math() writes no leading zeros; the header's literal always has six digits, like 0x010000.
string(SUBSTRING "${hvdl_version_number}" 2 -1 hvdl_version_digits)
string(LENGTH "${hvdl_version_digits}" hvdl_version_width)
while(hvdl_version_width LESS 6)
  string(PREPEND hvdl_version_digits "0")
  math(EXPR hvdl_version_width "${hvdl_version_width} + 1")
endwhile()
string(TOUPPER "${hvdl_version_digits}" hvdl_version_digits)
set(HVDL_VERSION_HEX "0x${hvdl_version_digits}")

set(HVDL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/hvdl_version.h.in
  ${HVDL_GENERATED_INCLUDE_DIR}/hvdl_version.h @ONLY)
