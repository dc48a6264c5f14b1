# Send path of the terminals: pacing, typed characters, reply waits, function keys.
add_library(qmx_send STATIC
    ${CMAKE_CURRENT_LIST_DIR}/sendpath.h
    ${CMAKE_CURRENT_LIST_DIR}/sendpath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/funckeyrun.h
    ${CMAKE_CURRENT_LIST_DIR}/funckeyrun.cpp)
target_include_directories(qmx_send PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_send PUBLIC qmx_core)
qmx_target_defaults(qmx_send)
