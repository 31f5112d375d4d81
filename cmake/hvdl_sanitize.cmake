# Sanitizer builds: HVDL_SANITIZE=address gives AddressSanitizer with UndefinedBehaviorSanitizer
# (errors fatal); HVDL_SANITIZE=thread gives ThreadSanitizer. Applies to every target.
if(HVDL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(HVDL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HVDL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HVDL_SANITIZE must be empty, address or thread")
endif()

# clang puts its sanitizer runtime into executables only, so the shared library (linked with
# --no-undefined) would find none: link the runtime's shared form everywhere and let the build
# tree find it. clang's shared ThreadSanitizer runtime is not usable, so ThreadSanitizer builds
# use g++, which always links its runtimes as shared libraries. Fuzz builds keep the static
# runtime that libFuzzer needs and build only the fuzz targets.
if(HVDL_SANITIZE STREQUAL "address" AND CMAKE_C_COMPILER_ID STREQUAL "Clang" AND NOT HVDL_BUILD_FUZZ)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE hvdl_sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options(-shared-libsan)
  list(APPEND CMAKE_BUILD_RPATH ${hvdl_sanitizer_runtime})
endif()

# Fuzz builds give every target libFuzzer's coverage instrumentation; the fuzz targets link
# libFuzzer itself.
if(HVDL_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
