# libjpeg (62 interface): Debian's package natively, our own static cross build
# under .deps/win32 for Windows (made by scripts/bootstrap).
if(WIN32)
  set(TINTWISE_JPEG_PREFIX ${PROJECT_SOURCE_DIR}/.deps/win32)
  if(NOT EXISTS ${TINTWISE_JPEG_PREFIX}/lib/libjpeg.a)
    message(FATAL_ERROR "libjpeg for Windows is missing: run scripts/bootstrap")
  endif()
  add_library(tintwise_jpeg STATIC IMPORTED)
  set_target_properties(tintwise_jpeg PROPERTIES
    IMPORTED_LOCATION ${TINTWISE_JPEG_PREFIX}/lib/libjpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${TINTWISE_JPEG_PREFIX}/include)
else()
  find_package(JPEG REQUIRED)
  add_library(tintwise_jpeg INTERFACE)
  target_link_libraries(tintwise_jpeg INTERFACE JPEG::JPEG)
endif()

# GoogleTest: Debian's build natively, built from its sources with the cross
# compiler for Windows. Only test builds need it, libtiff and Google Benchmark.
if(TINTWISE_TESTS AND NOT TINTWISE_FUZZ)
  if(WIN32)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest 1.11+ defines the GTest:: names itself.
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gtest ALIAS gtest)
    endif()
  else()
    find_package(GTest REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
    find_package(benchmark REQUIRED)
    find_package(Threads REQUIRED)
  endif()
endif()
