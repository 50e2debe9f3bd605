# Qt side of common/ (included by CMakeLists.txt when the Qt build is on).

# The serial link over Qt SerialPort; never blocks the GUI thread.
add_library(kestrin_serial STATIC
  ${CMAKE_CURRENT_LIST_DIR}/serial_link.h
  ${CMAKE_CURRENT_LIST_DIR}/serial_link.cpp
)
target_link_libraries(kestrin_serial PUBLIC Qt6::Core Qt6::SerialPort kestrin_console
                                            kestrin_receiver_line)
set_target_properties(kestrin_serial PROPERTIES AUTOMOC ON)
kestrin_warnings(kestrin_serial)

# The application object the command-line tools run their ports on.
add_library(kestrin_tool_event_loop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tool_event_loop.h
  ${CMAKE_CURRENT_LIST_DIR}/tool_event_loop.cpp
)
target_link_libraries(kestrin_tool_event_loop PUBLIC Qt6::Core)
kestrin_warnings(kestrin_tool_event_loop)

# What the two windows are built from (frames, placed widgets, the width
# rule, the window font, the banner) and the window icon; kept apart from the
# serial link so that the link needs no GUI module.
add_library(kestrin_window_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window_icon.h
  ${CMAKE_CURRENT_LIST_DIR}/window_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_scaffold.h
  ${CMAKE_CURRENT_LIST_DIR}/window_scaffold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_close.h
  ${CMAKE_CURRENT_LIST_DIR}/console_close.cpp
)
target_link_libraries(kestrin_window_common PUBLIC Qt6::Gui Qt6::Widgets kestrin_console
                                                   kestrin_version)
set_target_properties(kestrin_window_common PROPERTIES AUTOMOC ON)
kestrin_warnings(kestrin_window_common)
