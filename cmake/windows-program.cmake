# The Windows program: build-win/vantor.exe from the shell the top-level
# CMakeLists defines, with a manifest, a version resource and the icon; and
# Brotli's decoder, which the WebView2 backend links. Included by the
# top-level CMakeLists when WIN32, after the modules.

# Brotli: Debian has no mingw build, so its own C sources (carried by an npm
# package, scripts/install-deps.sh installs it) are built by the cross compiler.
set(VANTOR_BROTLI_C "${CMAKE_SOURCE_DIR}/cmake/brotli/node_modules/iltorb/brotli/c")
if(NOT EXISTS "${VANTOR_BROTLI_C}/dec/decode.c")
  message(FATAL_ERROR "Brotli sources missing in ${VANTOR_BROTLI_C}: run scripts/install-deps.sh")
endif()
file(GLOB brotli_common "${VANTOR_BROTLI_C}/common/*.c")
file(GLOB brotli_dec "${VANTOR_BROTLI_C}/dec/*.c")
add_library(vantor_brotlidec STATIC ${brotli_common} ${brotli_dec})
target_include_directories(vantor_brotlidec SYSTEM PUBLIC "${VANTOR_BROTLI_C}/include")
target_compile_options(vantor_brotlidec PRIVATE -w -O2)
# The encoder only for tests that compress their own fixtures.
file(GLOB brotli_enc "${VANTOR_BROTLI_C}/enc/*.c")
add_library(vantor_brotlienc STATIC EXCLUDE_FROM_ALL ${brotli_enc})
target_link_libraries(vantor_brotlienc PUBLIC vantor_brotlidec)
target_compile_options(vantor_brotlienc PRIVATE -w -O2)
# Brotli's files share static helper names: each is compiled on its own.
set_target_properties(vantor_brotlidec vantor_brotlienc PROPERTIES UNITY_BUILD OFF)

set(VANTOR_MANIFEST "${CMAKE_SOURCE_DIR}/cmake/windows/vantor.manifest")
configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/vantor.rc.in" "${CMAKE_BINARY_DIR}/generated/vantor.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/generated/vantor.rc" PROPERTIES
  OBJECT_DEPENDS "${VANTOR_ICON_ICO};${VANTOR_MANIFEST}")
add_executable(vantor WIN32 src/main.cpp "${CMAKE_BINARY_DIR}/generated/vantor.rc")
add_dependencies(vantor vantor_icons)
target_link_libraries(vantor PRIVATE vantor_shell)
# Beside the build tree's root, where `make windows` promises it.
set_target_properties(vantor PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
# Shipped stripped; a Debug build keeps its symbols for the debugger.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_link_options(vantor PRIVATE -s)
endif()

if(VANTOR_TESTS)
  # The stand-in runtime for the window suites (never shipped): found by the
  # host as WebView2Loader.dll beside the test programs.
  add_library(webview2_standin SHARED tests/webview/windows/standin/webview2_standin.cpp)
  target_include_directories(webview2_standin PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(webview2_standin PRIVATE nlohmann_json::nlohmann_json ole32 user32)
  target_link_options(webview2_standin PRIVATE -static)
  set_target_properties(webview2_standin PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  # What the Windows-only suites (tests/<module>/windows/) link beside their
  # module: the encoder for their asset fixtures, the version-resource reader.
  set(VANTOR_WINDOWS_SUITE_LIBS vantor_brotlienc version)

  # Once tests/ has made the suites: each Windows-only suite gets the stand-in
  # and the program it examines built first.
  function(vantor_windows_suite_deps)
    get_property(suites GLOBAL PROPERTY VANTOR_WINDOWS_SUITES)
    foreach(t IN LISTS suites)
      add_dependencies(${t} webview2_standin vantor)
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vantor_windows_suite_deps)
endif()
