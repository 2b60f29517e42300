# GoogleTest unit tests of the module's foundation code (loader, handle
# classes, integer records, parameter lists), one executable per build.
# Included from the per-build loop of the top-level CMakeLists.txt with
# `tag`, `id` and `mod` set.
#
# The tests link only the plain C++ pieces of src/core_access/; the integer
# headers pull in the binding library's casters, so the nanobind and Python
# headers are on the include path, but nothing of the Python runtime is
# linked or used.  The core interface is reached through the real lazy
# loader, pointed (ZOLVO_LIB_DIR) at a recording stand-in core built below.

set(fake_core_dir ${CMAKE_BINARY_DIR}/fixtures/fake_${tag})
add_library(zolvo_fake_core_${tag} SHARED ${PROJECT_SOURCE_DIR}/tests/fixtures/fake_core.cpp)
set_target_properties(zolvo_fake_core_${tag} PROPERTIES
    OUTPUT_NAME zolvo_${tag} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${fake_core_dir})
target_compile_definitions(zolvo_fake_core_${tag} PRIVATE ZOLVO_BUILD_ID=${id} ZOLVO_CORE_BUILD)
target_include_directories(zolvo_fake_core_${tag} PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(zolvo_fake_core_${tag} PRIVATE Boost::headers)

add_executable(module_unit_tests_${tag}
    ${PROJECT_SOURCE_DIR}/src/core_access/loader.cpp
    ${PROJECT_SOURCE_DIR}/src/core_access/handles.cpp
    ${PROJECT_SOURCE_DIR}/src/core_access/params.cpp
    ${PROJECT_SOURCE_DIR}/tests/cpp/fake_core_client.cpp
    ${PROJECT_SOURCE_DIR}/tests/cpp/test_key_value_vector.cpp
    ${PROJECT_SOURCE_DIR}/tests/cpp/test_swap_family.cpp
    ${PROJECT_SOURCE_DIR}/tests/cpp/test_var_array.cpp
    ${PROJECT_SOURCE_DIR}/tests/cpp/test_integers.cpp
    ${PROJECT_SOURCE_DIR}/tests/cpp/test_handles.cpp)
target_compile_definitions(module_unit_tests_${tag} PRIVATE ZOLVO_BUILD_ID=${id}
    ZOLVO_TEST_FAKE_CORE_DIR="${fake_core_dir}")
target_include_directories(module_unit_tests_${tag} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${NB_DIR}/include ${Python_INCLUDE_DIRS})
target_link_libraries(module_unit_tests_${tag} PRIVATE
    Boost::headers GTest::gtest_main ${CMAKE_DL_LIBS})
# GCC 12 reports false overlaps in string concatenation (-Wrestrict) and in
# Boost's cpp_int internals (-Wmaybe-uninitialized) at -O2.
target_compile_options(module_unit_tests_${tag} PRIVATE -Wall -Wextra -Wno-unused-parameter
                       -Wno-restrict -Wno-maybe-uninitialized)
add_dependencies(module_unit_tests_${tag} zolvo_fake_core_${tag})
add_test(NAME module_unit_${tag} COMMAND module_unit_tests_${tag})
set_tests_properties(module_unit_${tag} PROPERTIES ENVIRONMENT "ZOLVO_LIB_DIR=${fake_core_dir}")
