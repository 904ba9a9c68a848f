# Records the classes that one compression loads in the resident compressor
# helper into a class-data archive, which cuts the helper's start. Run by the
# build with -DJAVA= -DHELPER= -DCOMPRESSOR= -DARCHIVE=. A runtime that cannot
# make the archive leaves none, and the helper starts without it.
file(REMOVE ${ARCHIVE})
execute_process(
  COMMAND ${JAVA} -XX:ArchiveClassesAtExit=${ARCHIVE} -Xlog:disable -cp ${HELPER} ResidentCompressor
          --sample ${COMPRESSOR}
  RESULT_VARIABLE _result
  OUTPUT_QUIET ERROR_QUIET
  TIMEOUT 120)
if(NOT _result EQUAL 0)
  file(REMOVE ${ARCHIVE})
endif()
