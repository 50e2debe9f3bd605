# The decoder window (a library, so that tests and benchmarks drive the real
# window) and the program Kestrin_Bdecoder. Included by CMakeLists.txt when
# the Qt build is on.
add_library(kestrin_decoder_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decoder_window.h
  ${CMAKE_CURRENT_LIST_DIR}/decoder_window.cpp
)
target_link_libraries(kestrin_decoder_window PUBLIC
  kestrin_decoder_display kestrin_serial kestrin_window_common kestrin_console Qt6::Widgets)
set_target_properties(kestrin_decoder_window PROPERTIES AUTOMOC ON)
kestrin_warnings(kestrin_decoder_window)

# A console-subsystem program on Windows (no WIN32): its console lines show in
# the prompt that started it.
add_executable(Kestrin_Bdecoder ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(Kestrin_Bdecoder PRIVATE kestrin_decoder_window)
kestrin_warnings(Kestrin_Bdecoder)
