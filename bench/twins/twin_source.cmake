# Writes OUTPUT: the library source SOURCE with some of its functions replaced by the simpler
# twins in TWINS (a list of files). Each twin file holds one function; its first line that
# begins with "static " or "int " is the signature, and it replaces the function of the same signature,
# which ends at the first closing brace at the start of a line. A signature that is no longer in
# the source stops the build, so a twin never silently measures the tuned code.
#
#   cmake -DSOURCE=... "-DTWINS=a.cpp|b.cpp" -DOUTPUT=... -P twin_source.cmake
file(READ "${SOURCE}" text)
string(REPLACE "|" ";" TWINS "${TWINS}")
foreach(twin IN LISTS TWINS)
  file(READ "${twin}" body)
  string(REGEX MATCH "(^|\n)(static|int) [^\n]*" signature "${body}")
  string(STRIP "${signature}" signature)
  if(signature STREQUAL "")
    message(FATAL_ERROR "${twin}: no line beginning with \"static \" or \"int \"")
  endif()
  string(FIND "${body}" "${signature}" from)
  string(SUBSTRING "${body}" ${from} -1 body)
  string(FIND "${text}" "${signature}" start)
  if(start LESS 0)
    message(FATAL_ERROR "${SOURCE} no longer holds \"${signature}\" (twin ${twin})")
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "\n}\n" end)
  if(end LESS 0)
    message(FATAL_ERROR "${SOURCE}: no end found for \"${signature}\"")
  endif()
  math(EXPR after "${start} + ${end} + 3")
  string(SUBSTRING "${text}" 0 ${start} head)
  string(SUBSTRING "${text}" ${after} -1 tail)
  set(text "${head}${body}${tail}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
