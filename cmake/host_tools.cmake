# Programs that run during the build (the resource generator). Where the
# target's programs cannot run on the build machine, they are built as a
# separate project with the build machine's own compiler.
if(CMAKE_CROSSCOMPILING AND NOT FORMIX_RUNS_ON_BUILD_MACHINE)
  include(ExternalProject)
  set(FORMIX_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(formix_host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/resources/generator
    BINARY_DIR ${FORMIX_HOST_TOOLS_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${FORMIX_HOST_TOOLS_DIR}/formix-resgen)
  set(FORMIX_RESGEN ${FORMIX_HOST_TOOLS_DIR}/formix-resgen)
  set(FORMIX_RESGEN_DEPENDS formix_host_tools)
else()
  add_subdirectory(${CMAKE_SOURCE_DIR}/resources/generator ${CMAKE_BINARY_DIR}/resources/generator)
  set(FORMIX_RESGEN $<TARGET_FILE:formix-resgen>)
  set(FORMIX_RESGEN_DEPENDS formix-resgen)
endif()
