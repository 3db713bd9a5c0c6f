# The include graph of src/: each subsystem includes only its own headers and those
# of the subsystems below it. Of the headers in angle brackets, the C++ standard
# library's may be included everywhere, except the few through which it reaches
# the operating system (clocks, threads, files, signals); those and every other
# header (the system's, SDL, PNG, GIF, ...) only in the host, capture and web.
#
#   cmake -DROOT=<tree> -P scripts/check_includes.cmake
# fails with one line per forbidden include of <tree>/src. With -DEXPECT=<file> it
# passes only when the forbidden includes found are exactly the file's lines (each
# "file: header"), which the tests use on a tree of planted faults.

# The folders of src/, and what each may include besides its own headers.
set(folders pc extended textmode raster timer support demo capture host web)
set(allowed_pc extended)
set(allowed_extended)
set(allowed_textmode)
# Of the arithmetic, the filler of triangles beyond the 16-bit range takes the
# 128-bit integers only.
set(allowed_raster extended)
set(allowed_raster/extended extended/wide_integers.h)
set(allowed_timer pc extended)
set(allowed_support pc extended)
set(allowed_demo raster support timer pc extended)
set(allowed_capture pc)
set(allowed_host pc capture textmode extended)
# The program's entry starts the host and then the demo's modules.
set(allowed_host/main.cpp demo support timer)
# The host in a web browser, which starts the demo's modules itself; of the host it
# takes only the option table and the numbers it reads, of capture only the scaling
# of the screenshots (the page saves the same picture as F12).
set(allowed_web pc textmode extended demo support timer host capture)
set(allowed_web/host host/options.h host/displays.h host/numbers.h)
set(allowed_web/capture capture/capture.h)

# Where any header in angle brackets may be included.
set(system_folders host capture web)
# The C++ standard library's headers (C++20), which every folder may include ...
set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
  csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution filesystem format forward_list fstream functional future initializer_list
  iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
  mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
  semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf
  string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version)
# ... but these, which reach the clock, threads, files or signals.
set(operating_system_headers
  chrono condition_variable csignal ctime filesystem fstream future latch barrier mutex semaphore
  shared_mutex stop_token thread)

# Headers that only their own folder may include.
set(private_headers pc/state.h)
set(private_pc/host.h host web)  # the PC's side of the host, implemented by the hosts
# The demo's layers see the PC through pc.h alone; the rest of the machine is for
# the hosts and capture.
set(private_pc/machine.h host capture web)
set(private_pc/presenter.h host capture web)
set(private_pc/frame_observer.h host capture web)

cmake_minimum_required(VERSION 3.20)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -P check_includes.cmake")
endif()
file(GLOB_RECURSE sources RELATIVE ${ROOT}/src ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/src/*.inc)
list(SORT sources)
set(found)
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT folder IN_LIST folders)
    list(APPEND found "${source}: src/${folder} has no rule in scripts/check_includes.cmake")
    continue()
  endif()
  set(may ${folder} ${allowed_${folder}} ${allowed_${source}})
  file(STRINGS ${ROOT}/src/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" quoted "${line}")
    set(header "${CMAKE_MATCH_1}")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"")
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(NOT header MATCHES "/")
        list(APPEND found "${source}: ${header} (name the subsystem: \"folder/${header}\")")
      elseif(NOT target IN_LIST may)
        list(APPEND found "${source}: ${header}")
      elseif(header IN_LIST private_headers AND NOT target STREQUAL folder)
        list(APPEND found "${source}: ${header}")
      elseif(DEFINED private_${header} AND NOT target STREQUAL folder AND NOT folder IN_LIST private_${header})
        list(APPEND found "${source}: ${header}")
      elseif(DEFINED allowed_${folder}/${target} AND NOT header IN_LIST allowed_${folder}/${target})
        list(APPEND found "${source}: ${header}")
      endif()
    elseif(NOT folder IN_LIST system_folders)
      if(NOT header IN_LIST standard_headers OR header IN_LIST operating_system_headers)
        list(APPEND found "${source}: <${header}>")
      endif()
    endif()
  endforeach()
endforeach()

if(DEFINED EXPECT)
  file(STRINGS ${EXPECT} EXPECT)
  list(SORT EXPECT)
  list(SORT found)
  if(NOT "${found}" STREQUAL "${EXPECT}")
    string(REPLACE ";" "\n  " found_lines "${found}")
    string(REPLACE ";" "\n  " expected_lines "${EXPECT}")
    message(FATAL_ERROR "found:\n  ${found_lines}\nexpected:\n  ${expected_lines}")
  endif()
  message(STATUS "the planted faults, and nothing else, were found")
elseif(found)
  string(REPLACE ";" "\n  " found_lines "${found}")
  message(FATAL_ERROR "forbidden includes in ${ROOT}/src:\n  ${found_lines}")
endif()
