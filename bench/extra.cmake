# Configurator window (Qt, offscreen); the pseudo-terminal helper of the tests
# plays a silent receiver where there are pseudo-terminals.
if(KESTRIN_WITH_QT)
  add_executable(configurator_window_bench ${CMAKE_CURRENT_LIST_DIR}/configurator_window_qt.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/window_bench.h)
  target_link_libraries(configurator_window_bench PRIVATE
    kestrin_configurator_window kestrin_receiver_line benchmark::benchmark)
  if(UNIX)
    target_link_libraries(configurator_window_bench PRIVATE kestrin_pseudo_terminal)
  endif()
  kestrin_warnings(configurator_window_bench)
endif()

# Decoder window (Qt, offscreen): idle CPU, latency and backlog at the full
# 9600 baud line rate through a pseudo-terminal, resident memory. A plain
# program that prints its figures.
if(KESTRIN_WITH_QT)
  add_executable(decoder_window_bench ${CMAKE_CURRENT_LIST_DIR}/decoder_window_qt.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/window_bench.h)
  target_link_libraries(decoder_window_bench PRIVATE kestrin_decoder_window kestrin_receiver_line)
  if(UNIX)
    target_link_libraries(decoder_window_bench PRIVATE kestrin_pseudo_terminal)
  endif()
  kestrin_warnings(decoder_window_bench)
endif()

# The time from the close request to the end of the process, in the states a
# bench session passes through (run by window_close.sh). Needs the
# pseudo-terminal helper of the tests, so Unix only.
if(KESTRIN_WITH_QT AND UNIX)
  add_executable(window_close_bench ${CMAKE_CURRENT_LIST_DIR}/window_close_qt.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/window_bench.h)
  target_link_libraries(window_close_bench PRIVATE
    kestrin_decoder_window kestrin_configurator_window kestrin_pseudo_terminal
    kestrin_receiver_line)
  kestrin_warnings(window_close_bench)
endif()

# Both windows filled with the widest values, for a look and the pictures in
# docs/ (Unix only: pseudo-terminals).
if(KESTRIN_WITH_QT AND UNIX)
  add_executable(window_shot ${CMAKE_CURRENT_LIST_DIR}/window_shot_qt.cpp)
  target_link_libraries(window_shot PRIVATE kestrin_decoder_window kestrin_configurator_window
                        kestrin_pseudo_terminal)
  kestrin_warnings(window_shot)
endif()

# Configurator window with status sentences flowing at the line rate through
# a pseudo-terminal (Unix; under Wine from tests/wine/). A plain program that
# prints its figures.
if(KESTRIN_WITH_QT AND UNIX)
  add_executable(configurator_stream_bench ${CMAKE_CURRENT_LIST_DIR}/configurator_stream_qt.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/window_bench.h)
  target_link_libraries(configurator_stream_bench PRIVATE kestrin_configurator_window
                        kestrin_nmea_checksum kestrin_pseudo_terminal kestrin_receiver_line)
  kestrin_warnings(configurator_stream_bench)
endif()
