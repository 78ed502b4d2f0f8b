# Every text the Qt programs put through tr() has its English: lupdate, run over
# the sources into a copy of the catalog, finds no text the catalog lacks and
# leaves no entry unfinished.
# cmake -DLUPDATE=... -DSOURCE_DIR=... -DTS_FILE=... -DWORK_DIR=... -P check_translations.cmake
file(MAKE_DIRECTORY ${WORK_DIR})
set(copy ${WORK_DIR}/pellora_en.ts)
file(COPY_FILE ${TS_FILE} ${copy})
execute_process(
  COMMAND ${LUPDATE} -I ${SOURCE_DIR}/src ${SOURCE_DIR}/src/gui ${SOURCE_DIR}/src/purgekey
          ${SOURCE_DIR}/src/qtshared -ts ${copy} -no-obsolete -locations none
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${status}):\n${output}${errors}")
endif()
file(READ ${copy} catalog)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" missing
  "${catalog}")
if(missing)
  string(REPLACE ";" "\n" missing "${missing}")
  message(FATAL_ERROR "texts without their English in ${TS_FILE} (run the "
    "update_translations target and translate them):\n${missing}")
endif()
message(STATUS "every text has its English")
