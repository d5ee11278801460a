list(APPEND ORVIK_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core/Search.cpp
)
list(APPEND ORVIK_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gui/Session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/frmSplash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/Form1.cpp
)
list(APPEND ORVIK_GUI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../resources/orvik.qrc)
