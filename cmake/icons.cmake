# The application icon, rendered from icons/icon.svg at build time:
#   <build>/icons/icon.ico         (16 to 256, for the Windows program and installer)
#   <build>/icons/png/<N>x<N>.png  (16 to 512, the hicolor sizes for Linux)
find_program(VANTOR_RSVG_CONVERT rsvg-convert)
find_program(VANTOR_ICOTOOL icotool)
set(VANTOR_ICON_DIR "${CMAKE_BINARY_DIR}/icons")
set(VANTOR_ICON_ICO "${VANTOR_ICON_DIR}/icon.ico")
set(VANTOR_ICON_SIZES 16 24 32 48 64 128 256 512)
if(VANTOR_RSVG_CONVERT AND VANTOR_ICOTOOL)
  set(icon_outputs "${VANTOR_ICON_ICO}")
  foreach(n IN LISTS VANTOR_ICON_SIZES)
    list(APPEND icon_outputs "${VANTOR_ICON_DIR}/png/${n}x${n}.png")
  endforeach()
  add_custom_command(
    OUTPUT ${icon_outputs}
    COMMAND bash "${CMAKE_SOURCE_DIR}/icons/make-icons.sh" "${VANTOR_ICON_DIR}"
    DEPENDS "${CMAKE_SOURCE_DIR}/icons/icon.svg" "${CMAKE_SOURCE_DIR}/icons/make-icons.sh"
    COMMENT "Rendering the application icon")
  add_custom_target(vantor_icons ALL DEPENDS ${icon_outputs})
  # The Linux window's icon, inside the program.
  set(VANTOR_WINDOW_ICON_PNGS "${VANTOR_ICON_DIR}/png/32x32.png;${VANTOR_ICON_DIR}/png/64x64.png;${VANTOR_ICON_DIR}/png/128x128.png")
  string(REPLACE ";" "|" icon_png_arg "${VANTOR_WINDOW_ICON_PNGS}")
  add_custom_command(
    OUTPUT "${CMAKE_BINARY_DIR}/generated/app_icon.cpp"
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${CMAKE_BINARY_DIR}/generated/app_icon.cpp" "-DPNGS=${icon_png_arg}"
            -P "${CMAKE_SOURCE_DIR}/cmake/embed-icon.cmake"
    DEPENDS ${VANTOR_WINDOW_ICON_PNGS} "${CMAKE_SOURCE_DIR}/cmake/embed-icon.cmake"
    COMMENT "Embedding the window icon"
    VERBATIM)
elseif(WIN32)
  message(FATAL_ERROR "rsvg-convert and icotool are needed for the Windows icon (scripts/install-deps.sh installs them)")
else()
  message(WARNING "rsvg-convert or icotool missing: the icon PNGs are not rendered")
  file(WRITE "${CMAKE_BINARY_DIR}/generated/app_icon.cpp"
       "#include \"webview/app_icon.h\"\nstd::span<const std::span<const unsigned char>> vantor::webview::app_icon_pngs() { return {}; }\n")
endif()
