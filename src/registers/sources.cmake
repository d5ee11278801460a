# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RegisterTexts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegisterSet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegisterTransfers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegisterFile.cpp
)
list(APPEND ORVIK_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gui/RegisterWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/RegisterFileWindow.cpp
)
