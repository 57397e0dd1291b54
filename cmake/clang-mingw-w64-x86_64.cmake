# A second compiler for the Windows code: Debian's clang, targeting the same
# MinGW-w64 headers and C++ library as the GCC build. Used to compile the
# product (not to link or run it), so code that only GCC accepts is caught on
# the way to the MSVC build on Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOLMEN_MINGW_PREFIX x86_64-w64-mingw32)
set(ZOLMEN_MINGW_CXX_INCLUDE /usr/lib/gcc/${ZOLMEN_MINGW_PREFIX}/12-posix/include/c++)

set(CMAKE_C_COMPILER   clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET   ${ZOLMEN_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${ZOLMEN_MINGW_PREFIX})
set(CMAKE_RC_COMPILER  ${ZOLMEN_MINGW_PREFIX}-windres)
set(CMAKE_AR           /usr/bin/${ZOLMEN_MINGW_PREFIX}-ar)
set(CMAKE_RANLIB       /usr/bin/${ZOLMEN_MINGW_PREFIX}-ranlib)
set(CMAKE_SYSROOT_COMPILE /usr/${ZOLMEN_MINGW_PREFIX})

# The posix-thread C++ library of the GCC build, as system folders so its
# own headers raise no warnings.
set(CMAKE_CXX_FLAGS_INIT
  "-isystem ${ZOLMEN_MINGW_CXX_INCLUDE} -isystem ${ZOLMEN_MINGW_CXX_INCLUDE}/${ZOLMEN_MINGW_PREFIX} -isystem ${ZOLMEN_MINGW_CXX_INCLUDE}/backward")
# Compile checks only: nothing is linked with this toolchain.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOLMEN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
