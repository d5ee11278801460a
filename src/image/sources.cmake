# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Bitmap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BitmapPalette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Conversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunLength.cpp
)
list(APPEND ORVIK_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gui/ConversionWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/ImageChooser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/ProgressWindow.cpp
)
