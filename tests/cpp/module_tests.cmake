# GoogleTest unit tests of the module's foundation code (loader, handle
# classes, integer records, parameter lists), one executable per build.
#
# The tests link only the plain C++ pieces of src/core_access/, which need
# neither the binding library nor Python headers.  The core interface is
# reached through the real lazy loader, pointed (ZOLVO_LIB_DIR) at a
# recording stand-in core built here.
function(zolvo_add_module_tests tag id)
  set(fake_core_dir ${CMAKE_BINARY_DIR}/fixtures/fake_${tag})
  add_library(zolvo_fake_core_${tag} SHARED ${PROJECT_SOURCE_DIR}/tests/fixtures/fake_core.cpp)
  set_target_properties(zolvo_fake_core_${tag} PROPERTIES
      OUTPUT_NAME zolvo_${tag} PREFIX "" SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${fake_core_dir})
  target_compile_definitions(zolvo_fake_core_${tag} PRIVATE ZOLVO_BUILD_ID=${id} ZOLVO_CORE_BUILD)
  target_include_directories(zolvo_fake_core_${tag} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(zolvo_fake_core_${tag} PRIVATE Boost::headers)

  set(tests module_unit_tests_${tag})
  add_executable(${tests}
      ${PROJECT_SOURCE_DIR}/src/core_access/loader.cpp
      ${PROJECT_SOURCE_DIR}/src/core_access/handles.cpp
      ${PROJECT_SOURCE_DIR}/src/core_access/params.cpp
      ${PROJECT_SOURCE_DIR}/tests/cpp/fake_core_client.cpp
      ${PROJECT_SOURCE_DIR}/tests/cpp/test_key_value_vector.cpp
      ${PROJECT_SOURCE_DIR}/tests/cpp/test_swap_family.cpp
      ${PROJECT_SOURCE_DIR}/tests/cpp/test_var_array.cpp
      ${PROJECT_SOURCE_DIR}/tests/cpp/test_integers.cpp
      ${PROJECT_SOURCE_DIR}/tests/cpp/test_handles.cpp
      ${PROJECT_SOURCE_DIR}/tests/cpp/test_int_view.cpp)
  target_compile_definitions(${tests} PRIVATE ZOLVO_BUILD_ID=${id}
      ZOLVO_TEST_FAKE_CORE_DIR="${fake_core_dir}")
  target_include_directories(${tests} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${tests} PRIVATE Boost::headers GTest::gtest_main ${CMAKE_DL_LIBS})
  target_precompile_headers(${tests} PRIVATE ${ZOLVO_TEST_PCH})
  # GCC 12 reports false uses of uninitialised values in Boost's cpp_int
  # internals at -O2.
  target_compile_options(${tests} PRIVATE ${ZOLVO_WARNINGS} -Wno-maybe-uninitialized)
  add_dependencies(${tests} zolvo_fake_core_${tag})
  add_test(NAME module_unit_${tag} COMMAND ${tests})
  set_tests_properties(module_unit_${tag} PROPERTIES ENVIRONMENT "ZOLVO_LIB_DIR=${fake_core_dir}")
endfunction()
