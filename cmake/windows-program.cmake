# The Windows program: build-win/vantor.exe with the WebView2 backend, the UI
# embedded as on Linux, a manifest, a version resource and the icon.
# Included by the top-level CMakeLists when WIN32, after the modules.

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

# The asset embedder runs on the build machine: built with the host compiler
# against the host's libbrotlienc, as in the Linux build.
find_program(VANTOR_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(embed_tool "${CMAKE_BINARY_DIR}/host/embed_assets")
add_custom_command(
  OUTPUT "${embed_tool}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/host"
  COMMAND "${VANTOR_HOST_CXX}" -std=c++20 -O2 "${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp" -o "${embed_tool}" -lbrotlienc
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp"
  COMMENT "Building the asset embedder for the build machine")
file(GLOB_RECURSE VANTOR_DIST_FILES CONFIGURE_DEPENDS "${VANTOR_DIST_DIR}/*")
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp"
  COMMAND "${embed_tool}" "${VANTOR_DIST_DIR}" "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp"
  DEPENDS "${embed_tool}" ${VANTOR_DIST_FILES}
  COMMENT "Embedding client UI from ${VANTOR_DIST_DIR}")
add_library(vantor_assets STATIC "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp")
target_include_directories(vantor_assets PUBLIC "${CMAKE_SOURCE_DIR}/src")

vantor_module(webview DIRS webview webview/win
  DEPS vantor_core vantor_platform vantor_brotlidec ole32 user32 shlwapi)
vantor_module(shell DIRS shell DEPS vantor_commands vantor_webview vantor_platform vantor_assets)
vantor_update_options(vantor_shell)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_definitions(vantor_shell PRIVATE VANTOR_DEV_URL="http://localhost:5173" VANTOR_DEVTOOLS=1)
endif()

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

# The Windows suites reach the web-view host and the program itself.
target_link_libraries(vantor_windows INTERFACE vantor_webview)

if(VANTOR_TESTS)
  # The stand-in runtime for the window suites (never shipped): found by the
  # host as WebView2Loader.dll beside the test programs.
  add_library(webview2_standin SHARED tests/windows/standin/webview2_standin.cpp)
  target_include_directories(webview2_standin PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(webview2_standin PRIVATE nlohmann_json::nlohmann_json ole32 user32)
  target_link_options(webview2_standin PRIVATE -static)
  set_target_properties(webview2_standin PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(vantor_windows INTERFACE vantor_brotlienc version)

  # Once tests/ has made the suites: each Windows suite gets the stand-in and
  # the program it examines built first.
  function(vantor_windows_suite_deps)
    get_property(suites DIRECTORY "${CMAKE_SOURCE_DIR}/tests" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS suites)
      if(t MATCHES "^windows_")
        add_dependencies(${t} webview2_standin vantor)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vantor_windows_suite_deps)
endif()
