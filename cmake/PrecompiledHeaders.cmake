# Precompiled headers hold standard, GoogleTest and Qt headers only, so no change of ours ever
# rebuilds them. Each set is compiled once per kind of code (-fPIC for libraries and plug-ins,
# -fPIE for programs, which GCC will not mix) by a small host target, and every target of that
# kind reuses the host's copy. GCC only: clang refuses a header compiled with other -D options.
# Not in the sanitized trees: GCC 12 crashes there on some files built with one (core/import).
option(KV_PCH "Precompile the standard, GoogleTest and Qt headers" ON)

set(KV_PCH_STD
  <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map>
  <variant> <vector>)
set(KV_PCH_GTEST ${KV_PCH_STD} <gtest/gtest.h>)
set(KV_PCH_QT ${KV_PCH_STD}
  <QAction> <QApplication> <QComboBox> <QDialog> <QDialogButtonBox> <QHBoxLayout> <QHeaderView>
  <QKeyEvent> <QLabel> <QLineEdit> <QMessageBox> <QPainter> <QPointer> <QPushButton> <QTimer>
  <QToolButton> <QVBoxLayout> <QWidget>)
# Not <QTest>: it reads QT_TESTCASE_BUILDDIR, which differs in every folder.
set(KV_PCH_QTTEST ${KV_PCH_QT} <gtest/gtest.h>)

set(KV_PCH_STD_LIBS "")
set(KV_PCH_GTEST_LIBS GTest::gtest)
set(KV_PCH_QT_LIBS Qt6::Widgets)
set(KV_PCH_QTTEST_LIBS Qt6::Widgets GTest::gtest)

# kv_precompile_headers(TARGET STD|GTEST|QT|QTTEST)
function(kv_precompile_headers target set)
  if(NOT KV_PCH OR KV_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind pie)
  else()
    set(kind pic)
  endif()
  string(TOLOWER "kv_pch_${set}_${kind}" host)
  if(NOT TARGET ${host})
    set(source ${CMAKE_BINARY_DIR}/pch/${host}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Host of the ${set} precompiled headers.\n")
    add_library(${host} OBJECT ${source})
    target_link_libraries(${host} PRIVATE ${KV_PCH_${set}_LIBS})
    target_precompile_headers(${host} PRIVATE ${KV_PCH_${set}})
    if(kind STREQUAL "pie")
      set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${host} PRIVATE -fPIE)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()
