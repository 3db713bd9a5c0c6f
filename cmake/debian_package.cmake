# The Debian package of the native program (cpack -G DEB in a Release build):
# umbralux_VERSION_ARCH.deb with what cmake --install puts in place (the program,
# in /usr/games, its manual page, compressed, the desktop entry and its icon), the
# copyright file, which holds the licence, and a changelog, its dependencies worked out by dpkg-shlibdeps from the libraries the
# program links.
set(debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${debian_doc})
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(READ ${PROJECT_SOURCE_DIR}/src/textmode/font-notice.txt font_notice)
file(WRITE ${debian_doc}/copyright
"Umbralux, a small real-time 3D demo drawn in software on an emulated VGA.

Copyright: the Umbralux Developers <${ContactEmail}>
License: MIT

${licence}
The text mode's font:

${font_notice}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${debian_doc}/changelog
"umbralux (${PROJECT_VERSION}) unstable; urgency=medium

  * Built with CMake's packager from the project's sources.

 -- Umbralux Developers <${ContactEmail}>  ${changelog_date}
")
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${debian_doc}/changelog.gz
  COMMAND ${GZIP} -9nc ${debian_doc}/changelog > ${debian_doc}/changelog.gz
  DEPENDS ${debian_doc}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${debian_doc}/changelog.gz)
install(FILES ${debian_doc}/copyright ${debian_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/umbralux COMPONENT Unspecified)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME umbralux)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Umbralux Developers <${ContactEmail}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D demo drawn in software on an emulated VGA")
# Lines without a leading space: CPack indents each line of the long description by
# one itself, and a line indented by two is shown verbatim.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A faceted sphere turns above a bobbing floor, lit by a wandering point light
and casting its shadow, drawn in software into a 320x200 palette buffer of an
emulated VGA PC. It runs in a window, in a terminal or headless, and records
its frames as PNG pictures, GIF animations and videos.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A demo, for the spare time: Debian's games section, as its manual page is in
# section 6 and its desktop entry a Game; the package's program is in /usr/games
# (see debian_package_prebuild.cmake).
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_package_prebuild.cmake)
include(CPack)
