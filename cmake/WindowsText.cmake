# Writes a text for the Windows package with CR LF line ends: IN as it is,
# or, with GROFF given, the manual page IN rendered as plain text.
#   cmake -DIN=... -DOUT=... [-DGROFF=...] -P WindowsText.cmake
if(GROFF)
  # Plain ASCII without the overstrikes that bold and underline would leave.
  execute_process(
    COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u ${IN}
    OUTPUT_VARIABLE text
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "groff could not render ${IN}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
