# Writes the version header: the project version, and the git description
# when the source is a git checkout. Run at every build (cmake -P), it
# rewrites the header only when the text changed, so an unchanged checkout
# rebuilds nothing.
# Inputs: -DSOURCE_DIR= -DOUTPUT= -DVERSION= (major.minor)
set(description "")
set(date "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} describe --tags --always --dirty
                  OUTPUT_VARIABLE description OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} log -1 --format=%cd --date=format:%Y-%m-%d
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
# A release tarball has no history; SOURCE_DATE_EPOCH (reproducible
# builds) gives its date.
if(date STREQUAL "" AND DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP date "%Y-%m-%d" UTC)
endif()
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" matched "${VERSION}")
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
set(text "${VERSION}")
if(NOT description STREQUAL "")
  set(text "${VERSION} (${description})")
endif()
set(content "// Made by cmake/write_version.cmake at build time.
#pragma once
#define FORMIX_VERSION_MAJOR ${major}
#define FORMIX_VERSION_MINOR ${minor}
#define FORMIX_VERSION_TEXT \"${text}\"
#define FORMIX_SOURCE_DATE \"${date}\"
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
