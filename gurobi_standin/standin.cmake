# The Gurobi stand-in for the backend's tests: build/standin/libgurobi130.so
# (never part of build/dist), and a copy without GRBterminate for the
# loader's missing-symbol message.
file(GLOB ZOLVO_STANDIN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/gurobi_standin/*.cpp)
foreach(variant IN ITEMS full partial)
  set(target zolvo_gurobi_standin_${variant})
  add_library(${target} SHARED ${ZOLVO_STANDIN_SOURCES})
  set(dir ${CMAKE_BINARY_DIR}/standin)
  if(variant STREQUAL "partial")
    set(dir ${CMAKE_BINARY_DIR}/standin/partial)
    target_compile_definitions(${target} PRIVATE ZOLVO_STANDIN_WITHOUT_TERMINATE)
  endif()
  set_target_properties(${target} PROPERTIES
      OUTPUT_NAME gurobi130 PREFIX "lib" SUFFIX ".so" NO_SONAME OFF
      LIBRARY_OUTPUT_DIRECTORY ${dir})
  target_link_options(${target} PRIVATE -Wl,-soname,libgurobi130.so)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE Boost::headers Threads::Threads)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -Wall -Wextra -Wno-unused-parameter -Wno-restrict)
endforeach()
