# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
)
