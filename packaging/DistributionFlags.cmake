# The distribution's hardening flags for the program: on Debian and its derivatives the
# compiler, preprocessor and linker flags that dpkg-buildflags gives a package build (stack
# protector, _FORTIFY_SOURCE, format checks, read-only relocations bound at start-up: all of
# them, hardening=+all). Debug information (-g) is left out; the package's executable is
# stripped. Included before any target is defined.
option(WEXAN_DISTRIBUTION_FLAGS "Build with the hardening flags of dpkg-buildflags when it is there" ON)
if(WEXAN_DISTRIBUTION_FLAGS)
  find_program(WEXAN_DPKG_BUILDFLAGS dpkg-buildflags)
  if(WEXAN_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${WEXAN_DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # -O2 and -g belong to the build type; a path map of the folder dpkg-buildflags ran in
      # names no folder of this build.
      list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-ffile-prefix-map=.*)$")
      if(kind STREQUAL LDFLAGS)
        add_link_options(${flags})
      else()
        add_compile_options(${flags})
      endif()
    endforeach()
    message(STATUS "Distribution hardening flags from ${WEXAN_DPKG_BUILDFLAGS}")
  endif()
endif()
