# Precompiled headers of the test programs. Every test file parses
# GoogleTest's headers (about 1.4 s of a compiler's time) and the window tests
# Qt's Widgets and Test headers as well (about 4 s), which is most of what
# compiling a test file costs. Each set is compiled once per build, by a small
# target of its own, and every test target of that kind loads it
# (REUSE_FROM) instead of parsing the headers again.
#
# GCC loads a precompiled header only into a compile with the same code
# generation flags and the same values of the macros the headers look at, and
# says so otherwise (-Winvalid-pch, an error under KESTRIN_WERROR); even the
# warning set counts (-Wpedantic changes what the compiler predefines), so the
# targets that compile the headers have the tests' warnings, and a test target
# must define every macro its kind's headers were compiled with (a Qt kind
# only for programs that link Qt Test). Hence one kind per such set of flags:
#   gtest       plain C++ tests: GoogleTest and the standard library
#   qt_core     tests that link Qt Core (and Test, SerialPort): position-
#               independent code, QT_CORE_LIB
#   qt_widgets  tests that drive windows: QT_GUI_LIB and QT_WIDGETS_LIB,
#               which change what Qt Test declares
#
#   kestrin_test_headers(TARGET KIND)
#
# Only with GCC (MinGW's too). Clang refuses a precompiled header made under
# other -D definitions, which the test targets have; its builds (the fuzz
# targets) build no test program. KESTRIN_PCH=OFF parses the headers in every
# file, as a check that each test file includes what it uses.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  option(KESTRIN_PCH "Precompile the test programs' GoogleTest and Qt headers" ON)
else()
  set(KESTRIN_PCH OFF)
endif()

# Qt Test's macros naming each test target's build and source folders
# (QFINDTESTDATA, which no test uses) would make every Qt test file compile
# differently in each clone's folder, and the precompiled header with it.
if(TARGET Qt6::Test)
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
endif()

set(kestrin_gtest_headers
  <gtest/gtest.h>
  <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <optional> <random> <sstream>
  <string> <string_view> <thread> <utility> <vector>)
set(kestrin_qt_core_headers
  <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QProcess>
  <QRegularExpression> <QString> <QStringList> <QTemporaryDir> <QTimer> <QTest>)
set(kestrin_qt_widgets_headers
  <QApplication> <QCheckBox> <QComboBox> <QFont> <QGraphicsRectItem> <QGraphicsScene>
  <QGraphicsSimpleTextItem> <QGraphicsView> <QGroupBox> <QLabel> <QLineEdit>
  <QPlainTextEdit> <QPushButton> <QWidget>)

if(KESTRIN_PCH)
  # The targets that compile each set: one empty file each.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_headers/empty.cpp CONTENT "")
  set(empty ${CMAKE_BINARY_DIR}/test_headers/empty.cpp)

  add_library(kestrin_test_headers_gtest OBJECT ${empty})
  target_link_libraries(kestrin_test_headers_gtest PRIVATE GTest::gtest)
  target_precompile_headers(kestrin_test_headers_gtest PRIVATE ${kestrin_gtest_headers})
  kestrin_warnings(kestrin_test_headers_gtest)

  if(KESTRIN_WITH_QT)
    add_library(kestrin_test_headers_qt_core OBJECT ${empty})
    target_link_libraries(kestrin_test_headers_qt_core PRIVATE GTest::gtest Qt6::Core Qt6::Test)
    target_precompile_headers(kestrin_test_headers_qt_core PRIVATE
                              ${kestrin_gtest_headers} ${kestrin_qt_core_headers})
    kestrin_warnings(kestrin_test_headers_qt_core)

    add_library(kestrin_test_headers_qt_widgets OBJECT ${empty})
    target_link_libraries(kestrin_test_headers_qt_widgets PRIVATE GTest::gtest Qt6::Widgets Qt6::Test)
    target_precompile_headers(kestrin_test_headers_qt_widgets PRIVATE
                              ${kestrin_gtest_headers} ${kestrin_qt_core_headers}
                              ${kestrin_qt_widgets_headers})
    kestrin_warnings(kestrin_test_headers_qt_widgets)
  endif()
endif()

function(kestrin_test_headers target kind)
  if(NOT kind MATCHES "^(gtest|qt_core|qt_widgets)$")
    message(FATAL_ERROR "kestrin_test_headers(${target} ${kind}): no such kind")
  endif()
  if(KESTRIN_PCH)
    target_precompile_headers(${target} REUSE_FROM kestrin_test_headers_${kind})
  endif()
endfunction()
