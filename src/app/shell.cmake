# The main window with everything it opens: preferences, documents, child
# windows, dialogs and the browser.
add_library(qmx_shell STATIC
    ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mainmenus.h ${CMAKE_CURRENT_LIST_DIR}/mainmenus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shellfiles.cpp)
target_include_directories(qmx_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_shell PUBLIC qmx_core qmx_prefs qmx_browser qmx_fileops qmx_editwin qmx_commwin
    qmx_funckeys qmx_findcomm qmx_options)
qmx_target_defaults(qmx_shell)
