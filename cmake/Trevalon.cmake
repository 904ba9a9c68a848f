# trevalon_library(<folder> [LINKS <targets>...])
# One static library per source folder; its files are every .cpp/.h in the folder,
# so adding a file needs no edit here. A folder of headers alone is an interface
# library.
function(trevalon_library folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_compiled ${_sources})
  list(FILTER _compiled INCLUDE REGEX "\\.cpp$")
  if(NOT _compiled)
    add_library(${folder} INTERFACE)
    target_include_directories(${folder} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${folder} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${folder} STATIC ${_sources})
  target_include_directories(${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${folder} PUBLIC ${ARG_LINKS})
endfunction()

# trevalon_tests(<folder> [GUI] [RECURSE] [LINKS <targets>...])
# One GoogleTest executable per folder (with RECURSE, its subfolders' tests
# too); each test case runs in its own process with a private HOME and XDG
# folders (see tests/support/TestMain.cpp).
function(trevalon_tests folder)
  cmake_parse_arguments(ARG "GUI;RECURSE" "" "LINKS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB _sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(NOT _sources)
    return()
  endif()
  set(_name ${folder}_tests)
  add_executable(${_name} ${_sources})
  if(ARG_GUI)
    target_link_libraries(${_name} PRIVATE test_support_gui)
  else()
    target_link_libraries(${_name} PRIVATE test_support_core)
  endif()
  target_link_libraries(${_name} PRIVATE ${folder} ${ARG_LINKS} GTest::gtest GTest::gmock Qt6::Test)
  target_compile_definitions(${_name} PRIVATE
      TREVALON_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
      TREVALON_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TREVALON_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${_name} trevalon_resources)
  gtest_discover_tests(${_name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()

# trevalon_benchmark(<source.cpp> LINKS <targets>...)
function(trevalon_benchmark source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  get_filename_component(_stem ${source} NAME_WE)
  add_executable(${_stem} ${source})
  target_link_libraries(${_stem} PRIVATE ${ARG_LINKS} benchmark::benchmark)
  target_compile_definitions(${_stem} PRIVATE TREVALON_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TREVALON_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${_stem} trevalon_resources)
endfunction()
