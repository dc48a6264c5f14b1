# Edit window and the frame handling it shares with the terminal window.
add_library(qmx_childframe STATIC
    ${CMAKE_CURRENT_LIST_DIR}/childframe.h
    ${CMAKE_CURRENT_LIST_DIR}/childframe.cpp)
target_include_directories(qmx_childframe PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_childframe PUBLIC qmx_core)
qmx_target_defaults(qmx_childframe)

add_library(qmx_editwin STATIC
    ${CMAKE_CURRENT_LIST_DIR}/editwindow.h
    ${CMAKE_CURRENT_LIST_DIR}/editwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/findreplace.h
    ${CMAKE_CURRENT_LIST_DIR}/findreplace.cpp)
target_link_libraries(qmx_editwin PUBLIC qmx_childframe qmx_core)
qmx_target_defaults(qmx_editwin)
