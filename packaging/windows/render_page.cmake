# Renders one manual page to HTML with groff for the Windows package, without the time stamp
# groff writes into its output, so that the same page gives the same bytes.
#   cmake -DGROFF=<groff> -DPAGE=<man/x.1> -DOUT=<x.html> -P render_page.cmake
execute_process(COMMAND "${GROFF}" -man -Thtml "${PAGE}" OUTPUT_VARIABLE html RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR errors)
  message(FATAL_ERROR "groff could not render ${PAGE}: ${errors}")
endif()
string(REGEX REPLACE "<!-- CreationDate:[^\n]*-->\n" "" html "${html}")
file(WRITE "${OUT}" "${html}")
