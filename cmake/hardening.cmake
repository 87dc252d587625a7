# The hardening of every program of the build, on by default
# (DTFIX_HARDEN=OFF leaves it out, as the sanitizer and fuzz builds do:
# their checks see more than the fortified calls, which they would miss).
#
# ELF systems: the checked variants of the C library's string and memory
# calls (_FORTIFY_SOURCE, 3 where the compiler has the dynamic object size,
# else 2; only where the build optimises, since it needs the optimiser),
# stack canaries in functions with arrays or addresses of locals, a program
# loaded at a random address (PIE), and the relocation tables read-only once
# every symbol is bound at start (RELRO, BIND_NOW).
#
# mingw-w64: stack canaries and the fortified calls (both from GCC's libssp,
# linked statically, so that no DLL comes with them), and the PE flags for
# a random load address at full 64-bit entropy and data pages that do not
# run, which the linker sets by default since binutils 2.36 and which are
# said here so that an older one sets them too. RELRO and BIND_NOW have no
# PE counterpart (the import table is bound at load), nor does PIE beyond
# the relocations that --dynamicbase keeps.
option(DTFIX_HARDEN "Build with stack canaries, fortified calls, PIE and RELRO" ON)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE DTFIX_PIE_OUTPUT LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED AND NOT WIN32)
  message(WARNING "The linker makes no position-independent programs: ${DTFIX_PIE_OUTPUT}")
endif()

if(DTFIX_HARDEN)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
    #include <cstring>
    #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
    #error no dynamic object size
    #endif
    int main() { return 0; }
  ]] DTFIX_HAVE_FORTIFY_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(DTFIX_HAVE_FORTIFY_3 AND NOT WIN32)
    set(DTFIX_FORTIFY_LEVEL 3)
  else()
    set(DTFIX_FORTIFY_LEVEL 2)
  endif()
  add_compile_options(-fstack-protector-strong
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${DTFIX_FORTIFY_LEVEL}>")
  if(WIN32)
    add_link_options(-fstack-protector-strong
      LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
  elseif(NOT APPLE)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
