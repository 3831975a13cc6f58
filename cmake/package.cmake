# `cpack -G DEB` in the build tree: one Debian package of everything `cmake --install` puts in
# place, under /usr, with the dependencies dpkg-shlibdeps finds in the binaries.
set(CPACK_PACKAGE_NAME tintwise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "TIFF colour adjustment: the tintwise command-line tool and library")
set(CPACK_PACKAGE_DESCRIPTION
    "tintwise reads TIFF files, converts them between compressions and sample layouts, and
shifts their red, green and blue channels or their hue, saturation and lightness. The package
also holds libtintwise (shared and static), its C++ headers, a pkg-config file and a CMake
package.")
set(CPACK_PACKAGE_CONTACT "Tintwise developers <tintwise@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shared library: a shlibs file for the packages built against it, and the linker's cache
# brought up to date when it is installed or removed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
# The static library and the headers are used with libjpeg's development files.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjpeg62-turbo-dev, pkg-config")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
# Only what the install rules name; tests and benchmarks have none.
include(CPack)
