# Control lines, character translation and baud-change notice dialogs.
add_library(qmx_commdlg STATIC
    ${CMAKE_CURRENT_LIST_DIR}/commdialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/commdialogs.cpp)
target_include_directories(qmx_commdlg PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_commdlg PUBLIC qmx_core)
qmx_target_defaults(qmx_commdlg)
