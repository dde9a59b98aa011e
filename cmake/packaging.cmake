# `cpack -G DEB` in a host build folder makes zum_VERSION_ARCH.deb from what
# `cmake --install` puts in place: the program and its manual page.
set(CPACK_PACKAGE_NAME zum)
set(CPACK_PACKAGE_VENDOR "The ZUM developers")
set(CPACK_PACKAGE_CONTACT "The ZUM developers <zum@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drag-and-drop file compressor (.zum, .zub)")
set(CPACK_PACKAGE_DESCRIPTION "ZUM compresses each file into a .zum stream (a sliding-window code with a
4096-byte window), restores .zum files and extracts .zub archives. Every run
is one drop into a fresh ResultNN folder of the current directory, with a
pack.zub bundling the compressed files. The same core is a 32-bit Windows
program with one small window that takes dropped files.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies (libc6, libstdc++6, libgcc-s1) as dpkg-shlibdeps
# reads them off the built program; the architecture is the build machine's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(ZUM_DPKG dpkg)
if(ZUM_DPKG)
  execute_process(COMMAND ${ZUM_DPKG} --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

include(CPack)
