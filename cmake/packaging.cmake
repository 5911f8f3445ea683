# The Debian package: `cpack -G DEB` in a build folder writes vitrine_<version>_<arch>.deb
# holding everything `cmake --install` installs, under /usr, with the copyright and the
# changelog that Debian asks of every package. Included by resources/CMakeLists.txt, after
# it has found gzip (GZIP_PROGRAM).

set(VITRINE_PACKAGE_MAINTAINER "Vitrine developers <vitrine@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

# The release day as a Debian changelog writes it, "Tue, 15 Dec 2026 00:00:00 +0000", from
# VITRINE_RELEASE_DATE: the weekday by Sakamoto's method (0 for Sunday).
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" release_date
       "${VITRINE_RELEASE_DATE}")
if(NOT release_date)
  message(FATAL_ERROR "VITRINE_RELEASE_DATE is not YYYY-MM-DD: ${VITRINE_RELEASE_DATE}")
endif()
set(release_day_of_month ${CMAKE_MATCH_3})
math(EXPR release_year "${CMAKE_MATCH_1}")
math(EXPR release_month "1${CMAKE_MATCH_2} - 100")
math(EXPR release_day "1${CMAKE_MATCH_3} - 100")
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR month_index "${release_month} - 1")
list(GET month_offsets ${month_index} month_offset)
set(weekday_year ${release_year})
if(release_month LESS 3)
  math(EXPR weekday_year "${release_year} - 1")
endif()
math(EXPR weekday "(${weekday_year} + ${weekday_year} / 4 - ${weekday_year} / 100 + \
${weekday_year} / 400 + ${month_offset} + ${release_day}) % 7")
set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekday_names ${weekday} weekday_name)
list(GET month_names ${month_index} month_name)
set(VITRINE_RELEASE_DAY
    "${weekday_name}, ${release_day_of_month} ${month_name} ${release_year} 00:00:00 +0000")

# The package's own documents, in /usr/share/doc/vitrine as Debian asks: the copyright and
# licence, and the changelog of the releases, compressed as the manual pages are.
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(package_documents ${PROJECT_SOURCE_DIR}/resources/debian/copyright)
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 --no-name --keep --force ${CMAKE_CURRENT_BINARY_DIR}/changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  list(APPEND package_documents ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
else()
  list(APPEND package_documents ${CMAKE_CURRENT_BINARY_DIR}/changelog)
endif()
install(FILES ${package_documents} DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
# The launcher's entries for the running show (next picture, pause...) call gapplication;
# folders on network shares are reached through GVfs and its local paths.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, gvfs-backends, gvfs-fuse")
# Debian's own naming: vitrine_<version>_<arch>.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
