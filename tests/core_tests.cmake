# The tests of the demo's layers alone (extended, pc, support, timer, raster, demo),
# for the cross build that runs under an emulator: no presenters, no capture, no
# PNG. GoogleTest is built from Debian's sources (package googletest) with the same
# compiler; the machine runs on the process's host (POSIX's, or Windows'), as in
# the native tests.
set(UMBRALUX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${UMBRALUX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

if(WIN32)
  set(process_host process_host.cpp windows_host.cpp windows_signals.cpp)
else()
  set(process_host process_host.cpp posix_host.cpp signals.cpp)
endif()
list(TRANSFORM process_host PREPEND ${PROJECT_SOURCE_DIR}/src/host/)
add_library(test_fixtures STATIC support/scene_fixture.cpp support/machine_fixture.cpp ${process_host}
            ${PROJECT_SOURCE_DIR}/src/host/fault_masks.cpp)
target_include_directories(test_fixtures PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_fixtures PUBLIC demo gtest)
target_compile_definitions(test_fixtures PUBLIC UMBRALUX_CORE_ONLY=1)
if(WIN32)
  target_link_libraries(test_fixtures PUBLIC winmm)
endif()
add_library(test_main STATIC support/test_main.cpp)
target_link_libraries(test_main PUBLIC test_fixtures gtest)

# The arithmetic and everything that draws: these decide the frames.
set(core_tests extended_test golden_frames_test model_test scene_test floor_test shading_test
    marker_test palette_test screen_test real_helpers_test raster_test stretch_blit_test
    timer_test wide_integers_test)
# Under qemu-user a death test's fork can hang on a busy machine, so the emulated
# run leaves out the suites named *DeathTest (they run natively, with the software
# type and under the sanitizers). Each test here that expects an exit must be in
# such a suite, or it would slip into the emulated run.
foreach(name ${core_tests})
  file(READ ${name}.cpp source)
  string(REGEX MATCHALL "\n(TYPED_)?TEST(_F|_P)?\\([A-Za-z0-9_]+|(EXPECT|ASSERT)_(EXIT|DEATH)" marks "${source}")
  set(suite "")
  foreach(mark IN LISTS marks)
    if(mark MATCHES "\\(([A-Za-z0-9_]+)$")
      set(suite ${CMAKE_MATCH_1})
    elseif(NOT suite MATCHES "DeathTest$")
      message(FATAL_ERROR "tests/${name}.cpp: ${suite} expects an exit; name its suite ...DeathTest")
    endif()
  endforeach()
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE test_fixtures test_main)
  # Under qemu-user with the 32-bit targets' 128-bit pairs the wide triangle filler's
  # reference takes over a minute of processor time; on a busy machine, more.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 400)
endforeach()

add_executable(render_hashes tools/render_hashes.cpp)
target_link_libraries(render_hashes PRIVATE test_fixtures)
# The hashes of a whole headless run (tests/web/run_hashes).
add_subdirectory(web)
