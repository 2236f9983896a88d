# Helpers shared by the component, test and benchmark folders.

# Adds every direct subfolder of DIR that has a CMakeLists.txt.
function(tavo_add_component_dirs dir)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Adds every CMakeLists.txt below DIR (any depth), for the tests/ and bench/ trees.
function(tavo_add_tree dir)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${dir}/${d})
  endforeach()
endfunction()

# Turns "platform/<service>" and "engine/<component>" (the folder a header is included from) into
# that folder's library target. Each name is remembered so tavo_check_uses() can report a folder
# that has no library behind it.
function(tavo_uses_targets out allowed)
  set(targets)
  foreach(use ${ARGN})
    if(NOT use MATCHES "^(${allowed})/([a-z0-9_]+)$")
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: USES ${use}: expected ${allowed}/<folder>")
    endif()
    list(APPEND targets tavo_${CMAKE_MATCH_1}_${CMAKE_MATCH_2})
    set_property(GLOBAL APPEND PROPERTY TAVO_USED_TARGETS "${CMAKE_CURRENT_SOURCE_DIR}|${use}|tavo_${CMAKE_MATCH_1}_${CMAKE_MATCH_2}")
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tavo_platform_service(NAME name SOURCES ... [USES platform/<service>...] [PRIVATE_LIBS ...]
#                       [PUBLIC_LIBS ...] [INCLUDES dir...])
# One platform service: the library tavo_platform_<name> (of TAVO_LIBRARY_KIND, or an interface
# library for a service of headers alone, which has no SOURCES). Its third-party libraries are
# PRIVATE_LIBS, so their headers reach no one who links the service; PUBLIC_LIBS is only for a
# library whose types the service's own public headers show. USES names the other services whose
# headers it includes. INCLUDES are private include folders (libraries without pkg-config).
function(tavo_platform_service)
  cmake_parse_arguments(S "" "NAME" "SOURCES;USES;PRIVATE_LIBS;PUBLIC_LIBS;INCLUDES" ${ARGN})
  set(target tavo_platform_${S_NAME})
  if(NOT S_SOURCES)
    # A service of headers alone: only its folder and the services it names reach its users.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    tavo_uses_targets(uses platform ${S_USES})
    target_link_libraries(${target} INTERFACE ${uses} ${S_PUBLIC_LIBS})
    target_link_libraries(tavo_platform INTERFACE ${target})
    return()
  endif()
  add_library(${target} ${TAVO_LIBRARY_KIND} ${S_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(S_INCLUDES)
    target_include_directories(${target} PRIVATE ${S_INCLUDES})
  endif()
  tavo_uses_targets(uses platform ${S_USES})
  target_link_libraries(${target} PUBLIC ${uses} ${S_PUBLIC_LIBS} Threads::Threads PRIVATE ${S_PRIVATE_LIBS})
  target_link_libraries(tavo_platform INTERFACE ${target})
endfunction()

# tavo_engine_component(NAME name SOURCES ... [USES platform/<service>... engine/<component>...])
# One engine component: the library tavo_engine_<name>, linking only the services and
# components whose headers it includes (tests/layers/check-uses holds the list to the includes).
# Engine code reaches no third-party library but the documents' JSON library.
function(tavo_engine_component)
  cmake_parse_arguments(C "" "NAME" "SOURCES;USES" ${ARGN})
  set(target tavo_engine_${C_NAME})
  add_library(${target} ${TAVO_LIBRARY_KIND} ${C_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  tavo_uses_targets(uses "platform|engine" ${C_USES})
  target_link_libraries(${target} PUBLIC ${uses} nlohmann_json::nlohmann_json Threads::Threads)
  target_link_libraries(tavo_engine INTERFACE ${target})
endfunction()

# Fails the configuration where a USES entry names a folder without a library; otherwise the name
# would reach the linker as a plain "-ltavo_…" and fail far from its cause.
function(tavo_check_uses)
  get_property(used GLOBAL PROPERTY TAVO_USED_TARGETS)
  foreach(entry ${used})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 dir)
    list(GET parts 1 use)
    list(GET parts 2 target)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${dir}: USES ${use}, which has no library")
    endif()
  endforeach()
endfunction()

# tavo_test(NAME name SOURCES ... [LIBS ...] [DEPENDS targets...] [DEFINES name=value...] [SLOW]
#           [MEDIA] [SERIAL] [FIXTURES fixture...] [ENV name=value...] [TIMEOUT s] [WRAPPER script])
# SERIAL tests measure real time (capture rates, recording lengths): they run with no other test
# beside them.
# SLOW tests are left out of the sanitizer run (and not even built there); TAVO_TESTS picks which
# kind a tree builds (ALL, FAST or SLOW). MEDIA tests need the
# generated sample media, whose folder reaches them as TAVO_FIXTURES. A test that is not built in
# this tree has no target: say what it needs through these arguments, or guard with if(TARGET). A WRAPPER script is run with
# the test program as its argument, to start services the test needs around it.
function(tavo_test)
  cmake_parse_arguments(T "SLOW;MEDIA;SERIAL" "NAME;TIMEOUT;WRAPPER" "SOURCES;LIBS;DEPENDS;DEFINES;FIXTURES;ENV" ${ARGN})
  if((TAVO_TESTS STREQUAL "FAST" AND T_SLOW) OR (TAVO_TESTS STREQUAL "SLOW" AND NOT T_SLOW))
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  target_link_libraries(${T_NAME} PRIVATE tavo_engine tavo_test_support ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The sanitizer tree looks for undefined behaviour in the programs' own code, compiled in their
  # libraries; in the tests' files (test macros, JSON and Qt templates) the checks add a good fifth
  # to the compile and look at little but the test's own scaffolding. The address checks stay.
  if(TAVO_SANITIZE)
    target_compile_options(${T_NAME} PRIVATE -fno-sanitize=undefined)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TAVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TAVOCUT_PATH="$<TARGET_FILE:tavocut>" ${T_DEFINES})
  if(T_WRAPPER)
    add_test(NAME ${T_NAME} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set(labels fast)
  if(T_SLOW)
    set(labels slow)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # What the engine keeps in the cache folder (the decoded face model) stays in the build tree
  # rather than in the home folder of whoever runs the tests.
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TAVO_FIXTURES=${TAVO_TEST_FIXTURES_DIR};FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/resources/fonts.conf;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache")
  if(T_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(T_ENV)
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT ${T_ENV})
  endif()
  if(T_MEDIA)
    list(APPEND T_FIXTURES media)
  endif()
  if(T_FIXTURES)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()
