# Qt side of the configurator (included by CMakeLists.txt when the Qt build is on).

# The window, as a library so the tests and benchmarks drive the real thing.
add_library(kestrin_configurator_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/configurator_window.h
  ${CMAKE_CURRENT_LIST_DIR}/configurator_window.cpp
)
target_link_libraries(kestrin_configurator_window PUBLIC
  kestrin_configurator_core kestrin_serial kestrin_window_common kestrin_console Qt6::Widgets)
set_target_properties(kestrin_configurator_window PROPERTIES AUTOMOC ON)
kestrin_warnings(kestrin_configurator_window)

# A console-subsystem program on Windows too: its console lines are part of
# what it shows.
add_executable(Kestrin_Configurator ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(Kestrin_Configurator PRIVATE kestrin_configurator_window)
kestrin_warnings(Kestrin_Configurator)
