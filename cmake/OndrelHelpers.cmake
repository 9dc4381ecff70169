# Adds DIR itself when it has a CMakeLists.txt, else every direct child folder that has one.
function(ondrel_add_subdirectories dir)
  set(abs "${CMAKE_SOURCE_DIR}/${dir}")
  if(EXISTS "${abs}/CMakeLists.txt")
    add_subdirectory("${abs}" "${CMAKE_BINARY_DIR}/${dir}")
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true "${abs}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${child}")
      add_subdirectory("${child}" "${CMAKE_BINARY_DIR}/${rel}")
    endif()
  endforeach()
endfunction()

# Inside a CMakeLists.txt of tests/: add subfolders that have their own CMakeLists.txt.
function(ondrel_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# The compile settings every test executable shares with the targets of the tests' precompiled
# headers (tests/CMakeLists.txt): the compiler takes a precompiled header only where they match.
function(ondrel_test_settings name)
  # -fPIC as Qt asks of the view tests; the position-independent-code property would give the
  # executables -fPIE and the object libraries that carry the headers -fPIC.
  target_compile_options(${name} PRIVATE -fPIC -pthread ${ONDREL_TEST_OPTIMISATION})
endfunction()

# ondrel_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS integration] [TIMEOUT s] [ENV K=V...]
#             [SERIAL] [OPTIMISED])
# One GoogleTest executable registered as one CTest test; integration tests carry the label.
function(ondrel_test name)
  cmake_parse_arguments(T "SERIAL;OPTIMISED" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # An OPTIMISED test's own code is the work (a simulation of minutes of sound): it is optimised
  # as the libraries are, and so reads its headers without the precompiled ones.
  if(NOT T_OPTIMISED)
    ondrel_test_settings(${name})
    # Tests that link Qt's widgets or its test library (the view tests, the shell's) take the
    # header with Qt's widgets.
    set(qt_libs ${T_LIBS})
    list(FILTER qt_libs INCLUDE REGEX "^(Qt6::Widgets|Qt6::Test|ondrel_qt_test_main)$")
    if(qt_libs AND TARGET ondrel_qt_test_pch)
      target_precompile_headers(${name} REUSE_FROM ondrel_qt_test_pch)
      target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
    elseif(TARGET ondrel_test_pch)
      target_precompile_headers(${name} REUSE_FROM ondrel_test_pch)
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The longest tests start first (their limits say which they are), so a run on few cores
  # does not end waiting on one that started last.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND T_LABELS timing)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # A timing test names itself when it fails while the machine was held (scripts/test runs
  # such a test again, and no other).
  if(T_SERIAL)
    target_link_libraries(${name} PRIVATE ondrel_machine_holds)
    list(APPEND T_ENV ONDREL_TEST_NAME=${name})
  endif()
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  # Tests that time sound on a real sound server to a few milliseconds run alone: beside a
  # sanitizer-built test on a machine of two cores, the server and the streams starve. They are
  # labelled "timing", which scripts/test runs after the rest.
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# The compile settings the libraries that link Qt's widgets share with the target of their
# precompiled header (src/uikit): the compiler takes a precompiled header only where they match.
function(ondrel_widget_settings name)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name} PRIVATE -pthread)
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
endfunction()

# A library of this project: sources, public include root src/, and its dependencies.
function(ondrel_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS} Threads::Threads)
  if("Qt6::Widgets" IN_LIST L_LIBS AND TARGET ondrel_qt_widgets_pch)
    ondrel_widget_settings(${name})
    target_precompile_headers(${name} REUSE_FROM ondrel_qt_widgets_pch)
  endif()
endfunction()
