# Receive path of a terminal: display translation, receive modes, capture file.
add_library(qmx_receive STATIC
    ${CMAKE_CURRENT_LIST_DIR}/displaytranslation.h
    ${CMAKE_CURRENT_LIST_DIR}/displaytranslation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/receivepath.h
    ${CMAKE_CURRENT_LIST_DIR}/receivepath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture.h
    ${CMAKE_CURRENT_LIST_DIR}/capture.cpp)
target_include_directories(qmx_receive PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_receive PUBLIC qmx_core)
qmx_target_defaults(qmx_receive)
