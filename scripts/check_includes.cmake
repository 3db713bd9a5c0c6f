# The include graph of src/: each subsystem includes only its own headers and those
# of the subsystems below it, and only the host and capture include the headers of
# the operating system and of the window, PNG and GIF libraries.
#
#   cmake -DROOT=<tree> -P scripts/check_includes.cmake
# fails with one line per forbidden include of <tree>/src. With -DEXPECT=<file> it
# passes only when the forbidden includes found are exactly the file's lines (each
# "file: header"), which the tests use on a tree of planted faults.

# The folders of src/, and what each may include besides its own headers.
set(folders pc extended textmode raster timer support demo capture host web)
set(allowed_pc extended textmode)
set(allowed_extended)
set(allowed_textmode)
set(allowed_raster)
set(allowed_timer pc extended)
set(allowed_support pc raster extended)
set(allowed_demo raster support timer pc extended)
set(allowed_capture pc)
set(allowed_host pc capture textmode extended)
# The program's entry starts the host and then the demo's modules.
set(allowed_host/main.cpp demo support timer)
# The host in a web browser, which starts the demo's modules itself.
set(allowed_web pc textmode extended demo support timer)

# Where the operating system and the libraries may be included.
set(system_folders host capture web)
set(system_headers "^(termios\\.h|termio\\.h|signal\\.h|csignal|SDL[^/]*\\.h|SDL2/.*|png\\.h|pngconf\\.h|gif_lib\\.h|libav[a-z]*/.*|libswscale/.*|unistd\\.h|fcntl\\.h|sys/.*|poll\\.h|pthread\\.h|dlfcn\\.h|strings\\.h|time\\.h|ctime|chrono|thread|fstream|filesystem|emscripten.*)$")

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
      endif()
    elseif(header MATCHES "${system_headers}" AND NOT folder IN_LIST system_folders)
      list(APPEND found "${source}: <${header}>")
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
