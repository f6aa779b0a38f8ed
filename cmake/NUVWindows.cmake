# Windows build (cross-compiled with mingw-w64, see mingw-w64-x86_64.cmake): the header-only
# libraries come from the host's /usr/include through a folder of links to just their trees,
# never the whole of /usr/include; GoogleTest is built from its sources.
enable_language(RC)

set(NUV_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${NUV_HOST_INCLUDE})
foreach(tree fmt nlohmann asio asio.hpp firebird ibase.h iberror.h)
  if(EXISTS /usr/include/${tree} AND NOT EXISTS ${NUV_HOST_INCLUDE}/${tree})
    file(CREATE_LINK /usr/include/${tree} ${NUV_HOST_INCLUDE}/${tree} SYMBOLIC)
  endif()
endforeach()

# The Firebird client's headers (firebird/Interface.h includes ibase.h); the client library
# itself is loaded at run time.
add_library(nuv_firebird_headers INTERFACE)
target_include_directories(nuv_firebird_headers SYSTEM INTERFACE ${NUV_HOST_INCLUDE})

# {fmt} has no Windows library here: header-only.
if(NOT EXISTS ${NUV_HOST_INCLUDE}/fmt/format.h)
  message(FATAL_ERROR "fmt headers missing (Debian package libfmt-dev)")
endif()
add_library(nuv_fmt_header_only INTERFACE)
target_include_directories(nuv_fmt_header_only SYSTEM INTERFACE ${NUV_HOST_INCLUDE})
target_compile_definitions(nuv_fmt_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS nuv_fmt_header_only)

# GoogleTest from the sources of Debian's googletest package, built with the cross-compiler.
set(NUV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
function(nuv_add_googletest)
  if(NOT EXISTS ${NUV_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources missing at ${NUV_GOOGLETEST_SOURCE} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${NUV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endfunction()

# nuv_add_version_resource(<executable>): the program's VERSIONINFO resource, which the
# program reads back as its own version.
set(NUV_VERSION_RC ${CMAKE_BINARY_DIR}/NUVVersion.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/NUVVersion.rc.in ${NUV_VERSION_RC} @ONLY)
function(nuv_add_version_resource target)
  target_sources(${target} PRIVATE ${NUV_VERSION_RC})
endfunction()

# nuv_add_event_messages(<executable>): the message table of the event log source (windmc),
# one generic message whose text is the entry's own. The program registers its own file as
# the source's EventMessageFile, so the table must be inside it.
find_program(NUV_WINDMC NAMES ${NUV_MINGW_PREFIX}-windmc windmc REQUIRED)
set(NUV_EVENT_MESSAGES_DIR ${CMAKE_BINARY_DIR}/event-messages)
set(NUV_EVENT_MESSAGES_MC ${CMAKE_SOURCE_DIR}/src/platform/resources/NUVEventMessages.mc)
add_custom_command(
  OUTPUT ${NUV_EVENT_MESSAGES_DIR}/NUVEventMessages.rc ${NUV_EVENT_MESSAGES_DIR}/NUVEventMessages.h
         ${NUV_EVENT_MESSAGES_DIR}/MSG00409.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NUV_EVENT_MESSAGES_DIR}
  COMMAND ${NUV_WINDMC} -h ${NUV_EVENT_MESSAGES_DIR} -r ${NUV_EVENT_MESSAGES_DIR} ${NUV_EVENT_MESSAGES_MC}
  DEPENDS ${NUV_EVENT_MESSAGES_MC}
  COMMENT "Compiling the event log message table"
  VERBATIM)
add_custom_target(nuv_event_messages DEPENDS ${NUV_EVENT_MESSAGES_DIR}/NUVEventMessages.rc
  ${NUV_EVENT_MESSAGES_DIR}/NUVEventMessages.h)
set_source_files_properties(${NUV_EVENT_MESSAGES_DIR}/NUVEventMessages.rc PROPERTIES
  GENERATED TRUE INCLUDE_DIRECTORIES ${NUV_EVENT_MESSAGES_DIR}
  OBJECT_DEPENDS ${NUV_EVENT_MESSAGES_DIR}/MSG00409.bin)
function(nuv_add_event_messages target)
  target_sources(${target} PRIVATE ${NUV_EVENT_MESSAGES_DIR}/NUVEventMessages.rc)
  add_dependencies(${target} nuv_event_messages)
endfunction()

# libgcrypt (Debian's libgcrypt-mingw-w64-dev, static): SHA-256, BLAKE2b and Ed25519 on
# Windows, where neither OpenSSL nor libsodium has a mingw build here.
find_library(NUV_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
find_library(NUV_GPG_ERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
find_path(NUV_GCRYPT_INCLUDE gcrypt.h REQUIRED)
add_library(nuv_gcrypt INTERFACE)
target_include_directories(nuv_gcrypt SYSTEM INTERFACE ${NUV_GCRYPT_INCLUDE})
target_link_libraries(nuv_gcrypt INTERFACE ${NUV_GCRYPT_LIB} ${NUV_GPG_ERROR_LIB} ws2_32)
