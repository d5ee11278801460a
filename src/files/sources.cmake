# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaveFile.cpp
)
