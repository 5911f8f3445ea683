# The Debian package: `cpack -G DEB` in a build folder writes vitrine_<version>_<arch>.deb
# holding everything `cmake --install` installs, under /usr.

set(VITRINE_PACKAGE_MAINTAINER "Vitrine developers <vitrine@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vitrine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vitrine developers")
set(CPACK_PACKAGE_CONTACT ${VITRINE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slideshow across all monitors, each picture where it fits best")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/vitrine/vitrine)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships programs without their symbol tables.
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VITRINE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The long description; CPack puts the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vitrine opens a fullscreen window on every monitor and shows the JPEG and PNG
pictures of a folder, moving on every few seconds. Each picture goes to the
monitor, or monitors, whose window it overflows least, and newer pictures push
older ones along to the next monitor that suits them, so the pictures travel
across the screens as the show goes on.")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends field is worked out by dpkg-shlibdeps from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The launcher's entries for the running show (next picture, pause...) call gapplication.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libglib2.0-bin)
# Debian's own naming: vitrine_<version>_<arch>.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
