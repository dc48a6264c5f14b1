# Function-key setup: the working copy and copy tree (plain classes) and the
# dialog over them.
add_library(qmx_funckeys STATIC
    ${CMAKE_CURRENT_LIST_DIR}/funckeymodel.h
    ${CMAKE_CURRENT_LIST_DIR}/funckeymodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/funckeysdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/funckeysdialog.cpp)
target_include_directories(qmx_funckeys PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_funckeys PUBLIC qmx_core qmx_prefs qmx_send qmx_fileops)
qmx_target_defaults(qmx_funckeys)
