# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FieldNumber.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fields.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineSpeed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Logging.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Operation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortNames.cpp
)
