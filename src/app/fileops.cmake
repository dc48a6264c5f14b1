# File dialogs, printing and the new-file dialog of the program editor.
# A library of its own, so the editor's dialog can use the shell's helpers
# without the editor component depending on the shell.
add_library(qmx_fileops STATIC
    ${CMAKE_CURRENT_LIST_DIR}/filedialogs.h ${CMAKE_CURRENT_LIST_DIR}/filedialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/printing.h ${CMAKE_CURRENT_LIST_DIR}/printing.cpp
    ${PROJECT_SOURCE_DIR}/src/editor/openedit.h ${PROJECT_SOURCE_DIR}/src/editor/openedit.cpp)
target_include_directories(qmx_fileops PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src/editor)
target_link_libraries(qmx_fileops PUBLIC qmx_core Qt6::PrintSupport)
qmx_target_defaults(qmx_fileops)
