# nlohmann/json for the mingw build: the Debian header-only package, exposed
# through a directory that holds nothing but its headers (adding /usr/include
# itself would put glibc's headers ahead of mingw's).
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_vantor_nl_dir "${CMAKE_BINARY_DIR}/mingw-host-headers")
  file(MAKE_DIRECTORY "${_vantor_nl_dir}")
  if(NOT EXISTS "${_vantor_nl_dir}/nlohmann")
    file(CREATE_LINK /usr/include/nlohmann "${_vantor_nl_dir}/nlohmann" SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_vantor_nl_dir}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_vantor_nl_dir}")
endif()
set(nlohmann_json_FOUND TRUE)
