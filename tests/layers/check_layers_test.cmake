# The layers' check on small trees, each written afresh: the crossings must
# fail it and be named by file, line and include; what the rules allow must
# pass it.
#   cmake -D ZUM_CHECK=cmake/check_layers.cmake -D ZUM_WORK=<scratch folder> -P <this>
cmake_minimum_required(VERSION 3.25)

set(failures "")

# layer_case(<name> <expected> <file> <text> [<file> <text>]...): <expected>
# is "pass", or a regular expression the failing check's output must match.
function(layer_case name expected)
  set(root ${ZUM_WORK}/case)
  file(REMOVE_RECURSE ${root})
  # A downward include in every core folder, so that each case is a whole tree.
  file(WRITE ${root}/base/path.h "#include <cstdint>\n")
  file(WRITE ${root}/codec/decoder.h "#include \"base/path.h\"\n")
  file(WRITE ${root}/archive/pack_writer.h "#include \"codec/decoder.h\"\n")
  file(WRITE ${root}/batch/drop_batch.h "#include \"archive/pack_writer.h\"\n")
  file(WRITE ${root}/app/console_shell.cpp "#include \"batch/drop_batch.h\"\n")
  set(index 2)
  while(index LESS ARGC)
    math(EXPR next "${index} + 1")
    file(WRITE ${root}/${ARGV${index}} "${ARGV${next}}\n")
    math(EXPR index "${index} + 2")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -D ZUM_LAYERS_ROOT=${root} -P ${ZUM_CHECK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "pass")
    if(NOT status EQUAL 0)
      set(failures "${failures}\n${name}: expected to pass, failed:\n${out}" PARENT_SCOPE)
    endif()
  elseif(status EQUAL 0)
    set(failures "${failures}\n${name}: expected to fail, passed" PARENT_SCOPE)
  elseif(NOT out MATCHES "${expected}")
    set(failures "${failures}\n${name}: expected /${expected}/ in:\n${out}" PARENT_SCOPE)
  endif()
endfunction()

layer_case("downward includes only" pass)
layer_case("codec includes batch" "codec/encoder\\.cpp:3: includes \"batch/drop_batch\\.h\": codec/ may include only base/, codec/"
  codec/encoder.cpp [[#include "codec/decoder.h"

#include "batch/drop_batch.h"]])
layer_case("a header of base includes app" "base/shell\\.h:1: includes \"app/console_shell\\.h\""
  base/shell.h [[#include "app/console_shell.h"]])
layer_case("archive includes batch by angle brackets" "archive/pack_writer\\.cpp:1: includes <batch/drop_batch\\.h>"
  archive/pack_writer.cpp [[#include <batch/drop_batch.h>]])
layer_case("batch includes app, spaced, after a comment that names it" "batch/result_dir\\.cpp:2: includes \"app/console_shell\\.h\""
  batch/result_dir.cpp "// not #include \"app/console_shell.h\"\n  #  include \"app/console_shell.h\"")
layer_case("codec reaches batch by a relative path" "codec/encoder\\.cpp:1: includes \"\\.\\./batch/drop_batch\\.h\": a relative include"
  codec/encoder.cpp [[#include "../batch/drop_batch.h"]])
layer_case("codec includes the tests' support" "codec/encoder\\.cpp:1: includes \"tests/support/plain_scan\\.h\""
  codec/encoder.cpp [[#include "tests/support/plain_scan.h"]])
layer_case("a fuzz target includes a form" "fuzz/drop_fuzz\\.cpp:1: includes \"app/console_shell\\.h\": fuzz/ may include only"
  fuzz/drop_fuzz.cpp [[#include "app/console_shell.h"]])
layer_case("every crossing is named" "2 include\\(s\\).*codec/a\\.cpp:1.*codec/b\\.cpp:1"
  codec/a.cpp [[#include "archive/pack_writer.h"]]
  codec/b.cpp [[#include "batch/drop_batch.h"]])
layer_case("Windows header in base" "base/file_io\\.cpp:2: includes <windows\\.h>: Windows headers belong"
  base/file_io.cpp "#ifdef _WIN32\n#include <windows.h>\n#endif")
layer_case("Windows header in a form that is not Windows'" "app/console_shell\\.cpp:1: includes <ShellAPI\\.h>"
  app/console_shell.cpp [[#include <ShellAPI.h>]])
layer_case("Windows header in batch, a SDK one" "batch/drop_batch\\.cpp:1: includes <synchapi\\.h>"
  batch/drop_batch.cpp [[#include <synchapi.h>]])
layer_case("archive includes base's knobs" "archive/archive_reader\\.cpp:1: includes \"base/tuning\\.h\": base/tuning\\.h holds base/'s knobs, archive/'s belong in archive/tuning\\.h"
  archive/archive_reader.cpp [[#include "base/tuning.h"]])
layer_case("a form includes base's knobs" "app/console_shell\\.cpp:2: includes \"base/tuning\\.h\""
  app/console_shell.cpp "#include \"batch/drop_batch.h\"\n#include \"base/tuning.h\"")
layer_case("batch includes the codec's knobs" "batch/drop_batch\\.cpp:1: includes \"codec/tuning\\.h\": codec/tuning\\.h holds codec/'s knobs"
  batch/drop_batch.cpp [[#include "codec/tuning.h"]])
layer_case("the notices' vocabulary in base" "base/shell\\.h:3: names NoticeId: it belongs in batch/notice\\.h, not in base/"
  base/shell.h "#include <cstdint>\n\nenum class NoticeId : unsigned char { outOfMemory };")
layer_case("the memory streams in base" "2 include\\(s\\) or name\\(s\\).*base/byte_stream\\.cpp:1: names MemoryWriter: it belongs in tests/support/memory_stream\\.h.*base/byte_stream\\.h:2: names MemoryReader"
  base/byte_stream.h "#include <cstdint>\nstruct MemoryReader;"
  base/byte_stream.cpp "void sinkOf(MemoryWriter&);")
layer_case("the write-behind in base" "base/write_behind\\.h:1: names WriteBehind: it belongs in archive/write_behind\\.h"
  base/write_behind.h "struct WriteBehind {};")
layer_case("what the rules allow" pass
  app/win32_main.cpp "#include <windows.h>\n#include <shellapi.h>\n#include \"batch/drop_batch.h\""
  base/file_io.cpp "#ifdef _WIN32\n#include <io.h>\n#include <process.h>\n#endif"
  batch/result_dir.cpp "#include <direct.h>\n#include \"codec/decoder.h\""
  tests/unit/shell_test.cpp "#include <windows.h>\n#include \"app/console_shell.h\"\n#include \"../support/x.h\""
  tests/support/plain_scan.h [[#include "codec/decoder.h"]]
  fuzz/round_trip_fuzz.cpp "#include \"batch/drop_batch.h\"\n#include \"tests/support/plain_scan.h\""
  bench/zum_bench.cpp "#include \"codec/decoder.h\"\n#include \"tests/support/plain_scan.h\"\n#include <gtest/gtest.h>"
  codec/encoder.cpp "#include <vector>\n#include \"codec/decoder.h\"\n#include \"codec/tuning.h\""
  base/worker_thread.h "#include \"base/tuning.h\"\n// a NoticeIdea, MemoryReaders, WriteBehindness: other words"
  tests/unit/write_behind_test.cpp "#include \"base/tuning.h\"\n#include \"codec/tuning.h\"\nMemoryReader reader;"
  bench/zum_bench.cpp "#include \"codec/tuning.h\"")

layer_case("base compiles a Windows form of app" "base/CMakeLists\\.txt:3: compiles \\$\\{PROJECT_SOURCE_DIR\\}/app/win32_file_replace\\.cpp: base/ may compile only sources of base/"
  base/CMakeLists.txt "add_library(zum_base STATIC heap_bytes.cpp)\nif(WIN32)\n  target_sources(zum_base PRIVATE \${PROJECT_SOURCE_DIR}/app/win32_file_replace.cpp)\nendif()")
layer_case("codec compiles batch by a relative path" "codec/CMakeLists\\.txt:1: compiles \\.\\./batch/drop_batch\\.cpp: a relative source"
  codec/CMakeLists.txt "add_library(zum_codec STATIC encoder.cpp ../batch/drop_batch.cpp)")
layer_case("app gives base's library a source" "app/CMakeLists\\.txt:2: adds sources to zum_base: a folder builds only its own library"
  app/CMakeLists.txt "# the forms\ntarget_sources(zum_base PRIVATE win32_text.cpp)")
layer_case("what the rules allow to compile" pass
  base/CMakeLists.txt "add_library(zum_base STATIC heap_bytes.cpp)\n# not \${PROJECT_SOURCE_DIR}/app/win32_text.cpp\ntarget_sources(zum_base PRIVATE file_system_posix.cpp)"
  app/CMakeLists.txt "add_library(zum_win32_system OBJECT win32_text.cpp)\ntarget_link_libraries(zum_win32_system PUBLIC zum_base)"
  batch/CMakeLists.txt "add_library(zum_batch STATIC drop_batch.cpp \${PROJECT_SOURCE_DIR}/archive/name_forms.h)"
  bench/CMakeLists.txt "add_executable(zum_bench zum_bench.cpp \${PROJECT_SOURCE_DIR}/tests/support/plain_scan.cpp)")

file(REMOVE_RECURSE ${ZUM_WORK}/case)
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "layer cases failed:${failures}")
endif()
