# Sanitizers for every target, as scripts/sanitize.sh builds them: WEXAN_SANITIZE is
# "address,undefined" or "thread". A fault they find ends the program (no recovery), so that the
# test that ran it fails. Every target links the sanitizers' settings and suppressions
# (defaults.cpp.in, *.supp), so that each program holds them however it is started. Included by
# the top-level CMakeLists.txt before any target is defined.
set(WEXAN_SANITIZE "" CACHE STRING "Sanitizers to build every target with (-fsanitize=...); empty for none")
if(WEXAN_SANITIZE)
  add_compile_options(-fsanitize=${WEXAN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${WEXAN_SANITIZE})
  set(dir ${CMAKE_CURRENT_LIST_DIR})
  file(READ ${dir}/leak.supp WEXAN_LEAK_SUPPRESSIONS)
  file(READ ${dir}/thread.supp WEXAN_THREAD_SUPPRESSIONS)
  configure_file(${dir}/defaults.cpp.in ${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/leak.supp ${dir}/thread.supp)
  add_library(wexan_sanitizer_defaults OBJECT ${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp)
  # Linked into every target defined after this: a program takes the one of its own objects, the
  # static libraries' copies are never pulled in.
  link_libraries(wexan_sanitizer_defaults)
endif()
