# Preferences dialog: the working copy and its application (OptionsModel)
# and the dialog over it.
add_library(qmx_options STATIC
    ${CMAKE_CURRENT_LIST_DIR}/optionsmodel.h
    ${CMAKE_CURRENT_LIST_DIR}/optionsmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/options.h
    ${CMAKE_CURRENT_LIST_DIR}/options.cpp)
target_include_directories(qmx_options PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_options PUBLIC qmx_prefs qmx_core qmx_commdlg Qt6::Widgets Qt6::SerialPort)
qmx_target_defaults(qmx_options)
