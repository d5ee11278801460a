# SPDX-License-Identifier: GPL-3.0-or-later
list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Bitmap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BitmapPalette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Colours.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversionOptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Dithering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EyeBlur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutExporting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutPlanner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutRecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutSending.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fitting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HexColour.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NearestColour.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Packing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureReading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Refinement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunLength.cpp
)
list(APPEND ORVIK_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gui/ConversionWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/ImageChooser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/LayoutViews.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/LayoutWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/ProgressWindow.cpp
)
