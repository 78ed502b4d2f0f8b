# Checks that the newest entry of the Debian changelog is for VERSION.
# Arguments: CHANGELOG, VERSION.
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^pellora \\(([^)]*)\\) ")
  message(FATAL_ERROR "${CHANGELOG} does not start with a pellora entry: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at ${CMAKE_MATCH_1}, the project at ${VERSION}:"
    " add an entry (dch -v ${VERSION})")
endif()
