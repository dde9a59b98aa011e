# Checks that every folder includes only the folders below it:
#   base <- codec <- archive <- batch <- app
# the fuzz targets and the benchmark run the core without the program's forms
# (and may share the tests' support code), the tests may include anything.
# Windows headers belong in the Windows forms (app/win32_*) and the tests.
# One include root serves every folder, so without this a back include would
# build. Run as a script, from the build before anything compiles:
#   cmake -D ZUM_LAYERS_ROOT=<source tree> -P cmake/check_layers.cmake
# Every crossing is named, file and line, then the script fails.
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

set(crossings "")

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
      endif()
      if(NOT why STREQUAL "")
        # The line number: the newlines before the first line that reads the same.
        file(READ ${ZUM_LAYERS_ROOT}/${source} text)
        string(FIND "\n${text}" "\n${line}" offset)
        string(SUBSTRING "\n${text}" 0 ${offset} before)
        string(REGEX REPLACE "[^\n]" "" newlines "${before}")
        string(LENGTH "${newlines}" at)
        math(EXPR at "${at} + 1")
        list(APPEND crossings "${source}:${at}: includes ${shown}: ${why}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT crossings STREQUAL "")
  list(LENGTH crossings count)
  list(JOIN crossings "\n  " listed)
  message(FATAL_ERROR "check_layers: ${count} include(s) cross the folders' layers:\n  ${listed}\n")
endif()
