# Writes the hub's page into a C++ source as a string, so that the program
# carries it: cmake -DIN=hub_page.html -DOUT=hub_page_text.cpp -P embed_page.cmake
file(READ "${IN}" text HEX)
string(LENGTH "${text}" digits)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${text}")
string(REGEX REPLACE "((\\\\x..){40})" "\\1\"\n\"" escaped "${escaped}")
file(WRITE "${OUT}.new" "// Generated from hub_page.html; do not edit.\n#include \"tools/kestrin_hub/hub_server.h\"\n\nconst char* const kestrin::hub::hub_page_html =\n\"${escaped}\";\n")
file(RENAME "${OUT}.new" "${OUT}")
