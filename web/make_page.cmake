# Puts the module's script into the page: cmake -DTEMPLATE=<page>
# -DMODULE=<nudgit.js> -DOUTPUT=<nudgit.html> -P make_page.cmake
file(READ "${TEMPLATE}" page)
file(READ "${MODULE}" module)
# A "</script" inside the script would end it early in the page.
string(REPLACE "</script" "<\\/script" module "${module}")
string(FIND "${page}" "/* the module */" at)
if(at LESS 0)
  message(FATAL_ERROR "${TEMPLATE} has no place for the module")
endif()
string(REPLACE "/* the module */" "${module}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
