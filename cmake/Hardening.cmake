# The distribution's hardening flags, as dpkg-buildflags gives them for a Debian package with
# every hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): -D_FORTIFY_SOURCE=2,
# -fstack-protector-strong, format checks, and -Wl,-z,relro,-z,now. The debug and optimisation
# flags of dpkg-buildflags are left out (the build type chooses them), and so is the file prefix
# map (it names the folder CMake ran in). Off for sanitizer builds, which bring their own checks.
option(MC_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
find_program(MC_DPKG_BUILDFLAGS dpkg-buildflags)
if(MC_HARDENING AND MC_DPKG_BUILDFLAGS AND NOT MC_SANITIZE)
  set(_mc_hardening)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${MC_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
      # glibc's checked functions need the optimiser; unoptimised it only warns.
      list(FILTER flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
    endif()
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
    list(APPEND _mc_hardening ${flags})
  endforeach()
  list(REMOVE_DUPLICATES _mc_hardening)
  message(STATUS "Hardening flags (dpkg-buildflags): ${_mc_hardening}")
endif()
