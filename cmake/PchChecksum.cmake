# cmake -DCOMPILER=... -DFLAGS=a;b -DHEADER=... -DOUT=... -P PchChecksum.cmake
# Writes OUT with a checksum of what the precompiled header holds: the
# compiler's version and the header as preprocessed under the flags it is
# built with. Paths do not enter it, so every clone writes the same.
execute_process(COMMAND ${COMPILER} --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "PchChecksum: ${COMPILER} --version failed")
endif()
execute_process(COMMAND ${COMPILER} ${FLAGS} -w -E -P -x c++-header ${HEADER}
                OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "PchChecksum: preprocessing ${HEADER} failed")
endif()
string(SHA256 sum "${version}${text}")
# Rewritten only when it changes, so nothing is rebuilt for an unchanged sum.
file(WRITE ${OUT}.new "${sum}\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
