# Libraries of the Windows build. Included by the top-level CMakeLists when WIN32.

# Ed25519 from libgcrypt (Debian's mingw build, linked statically together
# with libgpg-error); SHA-256 and random from BCrypt.
find_library(VANTOR_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
find_library(VANTOR_GPG_ERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
find_path(VANTOR_GCRYPT_INCLUDE gcrypt.h REQUIRED)
add_library(vantor_win_gcrypt INTERFACE)
target_include_directories(vantor_win_gcrypt SYSTEM INTERFACE "${VANTOR_GCRYPT_INCLUDE}")
target_link_libraries(vantor_win_gcrypt INTERFACE "${VANTOR_GCRYPT_LIB}" "${VANTOR_GPG_ERROR_LIB}" ws2_32 bcrypt advapi32)
set(VANTOR_WIN_CRYPTO_LIBS vantor_win_gcrypt)

# System libraries of the platform layer.
set(VANTOR_WIN_SYSTEM_LIBS
  ncrypt bcrypt crypt32 advapi32 user32 wtsapi32 ole32 runtimeobject shell32 winhttp kernel32)

if(VANTOR_TESTS AND NOT TARGET GTest::gtest)
  # GoogleTest built for the target from Debian's sources.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(t gtest gmock gtest_main gmock_main)
    if(TARGET ${t} AND NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()

# Test discovery runs the executables; under Wine do it when ctest runs, not
# while building, so that a build needs no Wine prefix.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# tests/windows/ holds the Windows-only suites: the platform layer, and the
# modules above it where only Windows shows the behaviour (DPAPI key files).
add_library(vantor_windows INTERFACE)
target_link_libraries(vantor_windows INTERFACE vantor_identity vantor_guard vantor_sidecar vantor_platform vantor_core)
