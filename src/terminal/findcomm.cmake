# Comm-settings finder: the probe search and its dialog.
add_library(qmx_findcomm STATIC
    ${CMAKE_CURRENT_LIST_DIR}/findcomm.h
    ${CMAKE_CURRENT_LIST_DIR}/findcomm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/findcommdlg.h
    ${CMAKE_CURRENT_LIST_DIR}/findcommdlg.cpp)
target_include_directories(qmx_findcomm PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_findcomm PUBLIC qmx_commwin qmx_send qmx_core)
qmx_target_defaults(qmx_findcomm)
