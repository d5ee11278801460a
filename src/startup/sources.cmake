# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeedSwitch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SwitchNote.cpp
)
list(APPEND ORVIK_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gui/SpeedList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/StartupWindow.cpp
)
list(APPEND ORVIK_GUI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../resources/orvik.qrc)
