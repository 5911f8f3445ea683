# The libraries the program's core is made of, found once for the program's build and for
# the fuzzer's, which builds the same source folders.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gobject-2.0)
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(LCMS REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)

# Decoding in confined helper processes, where the system offers what it takes; elsewhere,
# and in a build configured without them, the program decodes itself.
if(NOT DEFINED VITRINE_HELPERS)
  set(VITRINE_HELPERS ON)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND VITRINE_HELPERS)
  set(VITRINE_CONFINED_HELPERS ON)
  pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
  # The decoders of the formats beyond JPEG and PNG, which only vitrine-decoder-all runs.
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
  pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
  pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl)
else()
  set(VITRINE_CONFINED_HELPERS OFF)
endif()

# The wall of several computers: its messages, and the broker's client library.
pkg_check_modules(JSON_GLIB REQUIRED IMPORTED_TARGET json-glib-1.0)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
