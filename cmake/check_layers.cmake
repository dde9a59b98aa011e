# Checks that every folder includes only the folders below it:
#   base <- codec <- archive <- batch <- app
# the fuzz targets and the benchmark run the core without the program's forms
# (and may share the tests' support code), the tests may include anything.
# Windows headers belong in the Windows forms (app/win32_*) and the tests.
# Each layer's knobs are its own: a folder's tuning.h is included from that
# folder only. And a few names are each kept by the one layer that uses
# them, never in base/: the notices (the batch's), the memory streams (the
# tests') and the write-behind (the archive's extraction's and the batch's).
# One include root serves every folder, so without this a back include would
# build. Run as a script, from the build before anything compiles:
#   cmake -D ZUM_LAYERS_ROOT=<source tree> -P cmake/check_layers.cmake
# Every crossing is named, file and line, then the script fails. The same
# holds for what a folder compiles: a folder's CMakeLists.txt names no
# source of a folder it may not include (app/'s Windows forms compiled into
# base's library would pass every include check), and no folder adds
# sources to another folder's library (zum_<folder>).
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ZUM_LAYERS_ROOT)
  message(FATAL_ERROR "check_layers: give -D ZUM_LAYERS_ROOT=<source tree>")
endif()

# The folders each folder may include; "*" is any.
set(layers_base base)
set(layers_codec ${layers_base} codec)
set(layers_archive ${layers_codec} archive)
set(layers_batch ${layers_archive} batch)
set(layers_app ${layers_batch} app)
set(layers_fuzz ${layers_batch} fuzz tests)
set(layers_bench ${layers_batch} bench tests)
set(layers_tests "*")
set(layered_folders base codec archive batch app fuzz bench tests)

# The Windows API's own headers, not the C runtime's (<io.h>, <direct.h>
# and <process.h> stand beside the POSIX calls under _WIN32).
set(windows_header_regex
  "^(windows|win[a-z0-9]*|ws2[a-z0-9]*|sh[a-z]*api|shlobj|shlwapi|shobjidl|shtypes|commctrl|commdlg|objbase|ole[a-z0-9]*|mmsystem|dbghelp|tlhelp32|bcrypt|[a-z0-9]+api)\\.h$")

# Names base/ may not hold, and where each lives.
set(misplaced_in_base NoticeId NoticeSubject MemoryReader MemoryWriter WriteBehind)
set(home_NoticeId batch/notice.h)
set(home_NoticeSubject batch/notice.h)
set(home_MemoryReader tests/support/memory_stream.h)
set(home_MemoryWriter tests/support/memory_stream.h)
set(home_WriteBehind archive/write_behind.h)
set(core_folders base codec archive batch app)

set(crossings "")

# The line number of line in source: the newlines before the first line that
# reads the same.
function(line_number source line out)
  file(READ ${ZUM_LAYERS_ROOT}/${source} text)
  string(FIND "\n${text}" "\n${line}" offset)
  string(SUBSTRING "\n${text}" 0 ${offset} before)
  string(REGEX REPLACE "[^\n]" "" newlines "${before}")
  string(LENGTH "${newlines}" at)
  math(EXPR at "${at} + 1")
  set(${out} ${at} PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS layered_folders)
  file(GLOB_RECURSE sources RELATIVE ${ZUM_LAYERS_ROOT}
    ${ZUM_LAYERS_ROOT}/${folder}/*.h ${ZUM_LAYERS_ROOT}/${folder}/*.cpp ${ZUM_LAYERS_ROOT}/${folder}/*.c)
  list(SORT sources)
  set(allowed ${layers_${folder}})
  list(JOIN allowed "/, " allowed_text)
  foreach(source IN LISTS sources)
    set(windows_allowed FALSE)
    if(folder STREQUAL "tests" OR source MATCHES "^app/win32_[^/]*$")
      set(windows_allowed TRUE)
    endif()
    # Only the include lines; the line number is looked up for a crossing.
    file(STRINGS ${ZUM_LAYERS_ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^\">]*)[\">]")
        continue()
      endif()
      set(open "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      if(open STREQUAL "<")
        set(shown "<${name}>")
      else()
        set(shown "\"${name}\"")
      endif()
      set(why "")
      string(REGEX MATCH "^[^/]*" top "${name}")
      string(TOLOWER "${name}" lower_name)
      if(NOT allowed STREQUAL "*" AND name MATCHES "(^|/)\\.\\.(/|$)")
        set(why "a relative include passes the layers by, name the folder from the root (\"folder/file.h\")")
      elseif(NOT allowed STREQUAL "*" AND name MATCHES "/" AND top IN_LIST layered_folders
             AND NOT top IN_LIST allowed)
        set(why "${folder}/ may include only ${allowed_text}/ (base <- codec <- archive <- batch <- app)")
      elseif(NOT windows_allowed AND open STREQUAL "<" AND lower_name MATCHES "${windows_header_regex}")
        set(why "Windows headers belong in the Windows forms (app/win32_*) and the tests")
      elseif(folder IN_LIST core_folders AND name MATCHES "^([^/]*)/tuning\\.h$" AND NOT CMAKE_MATCH_1 STREQUAL folder)
        set(why "${CMAKE_MATCH_1}/tuning.h holds ${CMAKE_MATCH_1}/'s knobs, ${folder}/'s belong in ${folder}/tuning.h")
      endif()
      if(NOT why STREQUAL "")
        line_number(${source} "${line}" at)
        list(APPEND crossings "${source}:${at}: includes ${shown}: ${why}")
      endif()
    endforeach()
    if(folder STREQUAL "base")
      foreach(word IN LISTS misplaced_in_base)
        set(word_regex "(^|[^A-Za-z0-9_])${word}([^A-Za-z0-9_]|$)")
        file(STRINGS ${ZUM_LAYERS_ROOT}/${source} holders REGEX "${word_regex}")
        if(holders)
          list(GET holders 0 line)
          line_number(${source} "${line}" at)
          list(APPEND crossings "${source}:${at}: names ${word}: it belongs in ${home_${word}}, not in base/")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

set(compiled "")
set(core_libraries "")
foreach(folder IN LISTS layered_folders)
  list(APPEND core_libraries zum_${folder})
endforeach()
foreach(folder IN LISTS layered_folders)
  set(lists ${ZUM_LAYERS_ROOT}/${folder}/CMakeLists.txt)
  if(NOT EXISTS ${lists})
    continue()
  endif()
  set(allowed ${layers_${folder}})
  list(JOIN allowed "/, " allowed_text)
  file(STRINGS ${lists} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" code "${line}")
    # A source named from the root, or reached by a relative path.
    string(REGEX MATCHALL "[^ \t\"()]*[a-z_0-9]+\\.(cpp|c|cc|h)" names "${code}")
    foreach(name IN LISTS names)
      set(why "")
      if(NOT allowed STREQUAL "*" AND name MATCHES "(^|/)\\.\\.(/|$)")
        set(why "a relative source passes the layers by")
      elseif(NOT allowed STREQUAL "*" AND name MATCHES "([^/]+)/[^/]+$")
        string(REGEX REPLACE "^\\$\\{[A-Z_]+\\}/" "" from_root "${name}")
        string(REGEX MATCH "^[^/]*" root_top "${from_root}")
        if(name MATCHES "^\\$\\{" AND root_top IN_LIST layered_folders AND NOT root_top IN_LIST allowed)
          set(why "${folder}/ may compile only sources of ${allowed_text}/ (base <- codec <- archive <- batch <- app)")
        endif()
      endif()
      if(NOT why STREQUAL "")
        line_number(${folder}/CMakeLists.txt "${line}" at)
        list(APPEND compiled "${folder}/CMakeLists.txt:${at}: compiles ${name}: ${why}")
      endif()
    endforeach()
    # Another folder's library given sources of this one.
    if(code MATCHES "(add_library|target_sources)[ \t]*\\([ \t]*(zum_[a-z]+)[ \t]")
      set(target "${CMAKE_MATCH_2}")
      if(target IN_LIST core_libraries AND NOT target STREQUAL "zum_${folder}")
        line_number(${folder}/CMakeLists.txt "${line}" at)
        list(APPEND compiled "${folder}/CMakeLists.txt:${at}: adds sources to ${target}: a folder builds only its own library")
      endif()
    endif()
  endforeach()
endforeach()

set(report "")
if(NOT crossings STREQUAL "")
  list(LENGTH crossings count)
  list(JOIN crossings "\n  " listed)
  string(APPEND report "check_layers: ${count} include(s) or name(s) cross the folders' layers:\n  ${listed}\n")
endif()
if(NOT compiled STREQUAL "")
  list(LENGTH compiled count)
  list(JOIN compiled "\n  " listed)
  string(APPEND report "check_layers: ${count} source(s) compiled across the folders' layers:\n  ${listed}\n")
endif()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "${report}")
endif()
