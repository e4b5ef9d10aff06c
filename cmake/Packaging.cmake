# Desktop integration (launcher, icons, AppStream), the Debian package, and their tests.
# The binary's own install rule sits beside its target in CMakeLists.txt.
include(GNUInstallDirs)

set(VELORIA_APP_ID "io.veloria.Calendar")
set(VELORIA_MAINTAINER "Thảo Nguyễn <maintainers@veloria.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

if(NOT WIN32)
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/${VELORIA_APP_ID}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/${VELORIA_APP_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  foreach(size 16 24 32 48 64 128 256)
    install(FILES "${CMAKE_SOURCE_DIR}/icons/png/${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${VELORIA_APP_ID}.png")
  endforeach()
  install(FILES "${CMAKE_SOURCE_DIR}/icons/icon.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
          RENAME "${VELORIA_APP_ID}.svg")
endif()

# --- Debian package (cpack -G DEB in the build directory) ----------------------
if(NOT WIN32)
  set(CPACK_GENERATOR "DEB")
endif()
set(CPACK_PACKAGE_NAME "veloria-calendar")
set(CPACK_PACKAGE_VENDOR "Thảo Nguyễn")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal calendar with Vietnamese lunar dates and holidays")
set(CPACK_PACKAGE_DESCRIPTION [=[
Veloria Calendar keeps your events on your own computer and shows them in
month, week, day and agenda views, with Vietnamese lunar dates and holidays,
reminders with desktop notifications, and export and import of all events as
a JSON file.]=])
set(CPACK_PACKAGE_CONTACT "${VELORIA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps turns the binary's shared libraries into their runtime packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A source package, if ever made, leaves out build trees and installed modules.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/node_modules/" "/web/dist/")
include(CPack)

# --- tests -------------------------------------------------------------------
if(VELORIA_BUILD_TESTS AND NOT WIN32)
  set(_pkg_tests "${CMAKE_SOURCE_DIR}/tests/packaging")
  add_test(NAME packaging_install
           COMMAND sh "${_pkg_tests}/install_test.sh" "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
  add_test(NAME packaging_deb
           COMMAND sh "${_pkg_tests}/deb_test.sh" "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
  add_test(NAME packaging_windows
           COMMAND sh "${_pkg_tests}/windows_test.sh" "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
  set_tests_properties(packaging_install packaging_deb packaging_windows PROPERTIES TIMEOUT 180)
endif()
