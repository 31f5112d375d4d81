# hvdl_add_c_host(TARGET SOURCE [ARG...]): a C99 program that loads the plug-in at run time, built
# as strictly as a host would build it (the public headers only, nothing of the library linked
# in), and a test that runs it with the path of the plug-in built here and the ARGs.
function(hvdl_add_c_host target source)
  add_executable(${target} ${source})
  set_target_properties(${target} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -pedantic -Werror)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include
                             ${HVDL_GENERATED_INCLUDE_DIR})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${target} hvdl)
  add_test(NAME ${target} COMMAND ${target} $<TARGET_FILE:hvdl> ${ARGN})
endfunction()
