# GoogleTest for the mingw build is compiled from /usr/src/googletest by
# cmake/windows-deps.cmake; this only tells find_package(GTest) so.
if(TARGET GTest::gtest AND TARGET GTest::gmock AND TARGET GTest::gtest_main)
  set(GTest_FOUND TRUE)
else()
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE "GoogleTest targets missing: cmake/windows-deps.cmake builds them from /usr/src/googletest")
endif()
