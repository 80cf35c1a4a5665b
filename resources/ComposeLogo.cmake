# Puts the program's logo into an SVG template at build time, so the logo has one source: "{{LOGO}}"
# in TEMPLATE becomes the drawing inside the root element of LOGO; the result goes to OUTPUT.
#   cmake -DTEMPLATE=... -DLOGO=... -DOUTPUT=... -P ComposeLogo.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${LOGO}" logo)
string(REGEX REPLACE "^.*<svg[^>]*>" "" logo "${logo}")
string(REGEX REPLACE "</svg>.*$" "" logo "${logo}")
file(READ "${TEMPLATE}" template)
string(REPLACE "{{LOGO}}" "${logo}" composed "${template}")
file(WRITE "${OUTPUT}" "${composed}")
