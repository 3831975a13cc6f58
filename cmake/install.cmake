# What `cmake --install` puts in place: the tool with its manual page and shell completions, and
# the library with its headers, its pkg-config file and its CMake package.
install(TARGETS tintwise RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/tintwise.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/tintwise.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tintwise)
# Where Debian's zsh looks for the completions of packaged programs.
install(FILES ${PROJECT_SOURCE_DIR}/completions/_tintwise
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

if(NOT TINTWISE_LIBRARY)
  return()
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tintwise)
install(TARGETS tintwise_shared tintwise_static EXPORT TintwiseTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tintwise DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_BINARY_DIR}/public-include/tintwise/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tintwise)
install(EXPORT TintwiseTargets NAMESPACE Tintwise:: DESTINATION ${package_dir})

include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TintwiseConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/TintwiseConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TintwiseConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TintwiseConfig.cmake
        ${CMAKE_BINARY_DIR}/TintwiseConfigVersion.cmake DESTINATION ${package_dir})

# The prefix as a path from the .pc file, so that the installed tree can be moved (or installed
# with --prefix) and still be found.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_prefix /${pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" pc_prefix "${pc_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tintwise.pc.in ${CMAKE_BINARY_DIR}/tintwise.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tintwise.pc DESTINATION ${pkgconfig_dir})
