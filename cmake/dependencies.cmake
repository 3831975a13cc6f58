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

# The strip codecs' libraries, the same way: Debian's packages natively (through pkg-config),
# static cross builds under .deps/win32 for Windows.
function(tintwise_codec_library target library module)
  if(WIN32)
    set(prefix ${PROJECT_SOURCE_DIR}/.deps/win32)
    if(NOT EXISTS ${prefix}/lib/${library})
      message(FATAL_ERROR "${library} for Windows is missing: run scripts/bootstrap")
    endif()
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${prefix}/lib/${library}
      INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(${target}_pc REQUIRED IMPORTED_TARGET GLOBAL ${module})
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE PkgConfig::${target}_pc)
  endif()
endfunction()
tintwise_codec_library(tintwise_deflate libdeflate.a libdeflate)
tintwise_codec_library(tintwise_zstd libzstd.a libzstd)
tintwise_codec_library(tintwise_lzma liblzma.a liblzma)
tintwise_codec_library(tintwise_webp libwebp.a libwebp)
set(tintwise_codec_libraries tintwise_deflate tintwise_zstd tintwise_lzma tintwise_webp)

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
