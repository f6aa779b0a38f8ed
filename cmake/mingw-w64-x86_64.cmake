# Cross-compiles the Windows (x86-64) program with mingw-w64, posix thread model.
# Everything is linked statically: the program needs only the DLLs Windows itself carries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NUV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NUV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NUV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NUV_MINGW_PREFIX}-windres)
set(CMAKE_MC_COMPILER ${NUV_MINGW_PREFIX}-windmc)
set(CMAKE_AR ${NUV_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${NUV_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# Only the mingw tree is searched for libraries and headers; programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NUV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# Windows 10 and later; UNICODE selects the wide-character API by default.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# ctest runs the cross-built tests through Wine.
find_program(NUV_WINE wine)
if(NUV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NUV_WINE})
endif()
