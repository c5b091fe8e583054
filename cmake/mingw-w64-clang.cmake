# Cross-compiles the program for 64-bit Windows with Clang targeting MinGW: Debian's mingw-w64 GCC
# is 12, whose coroutines the program cannot use. Clang compiles against that GCC's libstdc++ and
# links with the same libstdc++-6.dll as the GCC-built Qt and libraries, so one C++ runtime is
# loaded. MIZFAR_WINDOWS_PREFIX (environment) is where scripts/windows installed those libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Clang does not find the libstdc++ of a GCC whose folder is named "12-posix", and would fall
# back to the host's /usr/include/c++: it is named here, the POSIX-threads one first.
file(GLOB _mingw_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${MINGW_TRIPLE}/*-posix
    /usr/lib/gcc/${MINGW_TRIPLE}/[0-9]*)
list(GET _mingw_gcc_dirs 0 MINGW_GCC_DIR)
set(_cxx ${MINGW_GCC_DIR}/include/c++)
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem ${_cxx} -isystem ${_cxx}/${MINGW_TRIPLE} -isystem ${_cxx}/backward")
foreach(kind EXE SHARED MODULE)
    # -nostdinc++ reaches the link line too, where clang would warn that it is unused.
    set(CMAKE_${kind}_LINKER_FLAGS_INIT
        "-fuse-ld=lld -L${MINGW_GCC_DIR} -Wno-unused-command-line-argument")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
if(DEFINED ENV{MIZFAR_WINDOWS_PREFIX})
    list(PREPEND CMAKE_FIND_ROOT_PATH "$ENV{MIZFAR_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
