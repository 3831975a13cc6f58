# Compile options shared by every target of the project.
add_library(tintwise_options INTERFACE)
target_include_directories(tintwise_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(tintwise_options INTERFACE -Wall -Wextra -Wno-unused-parameter)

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
