# Terminal window.
add_library(qmx_commwin STATIC
    ${CMAKE_CURRENT_LIST_DIR}/commwindow.h
    ${CMAKE_CURRENT_LIST_DIR}/commwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commwindow_input.cpp)
target_link_libraries(qmx_commwin PUBLIC qmx_childframe qmx_core qmx_receive qmx_send)
qmx_target_defaults(qmx_commwin)
