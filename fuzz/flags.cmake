# The fuzzing build: every module gets libFuzzer's coverage hooks and the
# address and undefined-behaviour checks; only the fuzz targets link the
# fuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "VANTOR_FUZZ needs clang 16 or later (CMAKE_CXX_COMPILER=clang++-16)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -gline-tables-only)
add_link_options(-fsanitize=address,undefined)
# libstdc++ 12 offers <expected> only when __cpp_concepts reports 202002;
# clang implements what <expected> needs from version 16 but reports the
# older value until 19.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()
