# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gui/Controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/Forms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/FileLists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/Swatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/BusyMark.cpp
)
