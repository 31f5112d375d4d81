# Install and export rules: the shared library (with its SONAME links), the public headers,
# a pkg-config file and a CMake package whose one imported target is halvex::debrid_link.
# Included from the top-level CMakeLists.txt after the `hvdl` target is defined.
include(CMakePackageConfigHelpers)

set(HVDL_PACKAGE halvex-debrid-link)
set(HVDL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${HVDL_PACKAGE})

set_target_properties(hvdl PROPERTIES EXPORT_NAME debrid_link)
install(TARGETS hvdl EXPORT hvdl_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/hvrch.h ${PROJECT_SOURCE_DIR}/include/halvex-io.h
  ${HVDL_GENERATED_INCLUDE_DIR}/hvdl_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT hvdl_targets NAMESPACE halvex:: FILE ${HVDL_PACKAGE}-targets.cmake
  DESTINATION ${HVDL_CMAKE_INSTALL_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${HVDL_PACKAGE}-config.cmake.in
  ${PROJECT_BINARY_DIR}/${HVDL_PACKAGE}-config.cmake
  INSTALL_DESTINATION ${HVDL_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${HVDL_PACKAGE}-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${HVDL_PACKAGE}-config.cmake
  ${PROJECT_BINARY_DIR}/${HVDL_PACKAGE}-config-version.cmake
  DESTINATION ${HVDL_CMAKE_INSTALL_DIR} COMPONENT development)

# The .pc file finds its prefix from its own location, so the tree stays valid wherever
# `cmake --install --prefix` puts it.
file(RELATIVE_PATH HVDL_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" HVDL_PC_TO_PREFIX "${HVDL_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/${HVDL_PACKAGE}.pc.in
  ${PROJECT_BINARY_DIR}/${HVDL_PACKAGE}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${HVDL_PACKAGE}.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The documents the public headers point to, for the developer of a player: the host guide, the
# reliability notes, the reference host's notes and what each version changed, with the example
# hosts the guide walks through (their sources only). The folder keeps the source tree's layout,
# docs/ and examples/ beside CHANGES.md, so the documents' relative links hold in both places.
install(FILES ${PROJECT_SOURCE_DIR}/CHANGES.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/docs/reliability.md
  ${PROJECT_SOURCE_DIR}/docs/hvdl.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md ${PROJECT_SOURCE_DIR}/examples/host.c
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/jni/debridlink_jni.c
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/jni COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/jni/org/example/DebridLink.java
  ${PROJECT_SOURCE_DIR}/examples/jni/org/example/HttpsTransport.java
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/jni/org/example COMPONENT development)
