# Compile options shared by every target of the project.
add_library(tintwise_options INTERFACE)
target_compile_options(tintwise_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
# Only the project's own targets link these options: GoogleTest and libjpeg, built from their
# sources, keep their own flags, and their headers are system headers to us.
if(TINTWISE_WERROR)
  target_compile_options(tintwise_options INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 warns of overlapping copies inside std::string's own code once it is inlined into
  # ours (short literals assigned or prepended); the copies are the library's and do not overlap.
  target_compile_options(tintwise_options INTERFACE -Wno-restrict)
endif()

if(WIN32)
  # Unicode Win32 API; no min/max macros; Windows 7 level API.
  target_compile_definitions(tintwise_options INTERFACE UNICODE _UNICODE NOMINMAX
                             WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
  # Everything static: the DLL must need nothing but system DLLs.
  target_link_options(tintwise_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(TINTWISE_SANITIZE)
  target_compile_options(tintwise_options INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tintwise_options INTERFACE -fsanitize=address,undefined)
endif()

if(TINTWISE_FUZZ)
  # The fuzz targets link -fsanitize=fuzzer themselves; the code under test gets
  # the coverage instrumentation and the sanitizers.
  target_compile_options(tintwise_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tintwise_options INTERFACE -fsanitize=address,undefined)
endif()

# Windows test programs run under Wine, in the project's own prefix.
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run)
endif()
