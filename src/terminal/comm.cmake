target_sources(qmx_comm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/byteport.h
    ${CMAKE_CURRENT_LIST_DIR}/portmap.h
    ${CMAKE_CURRENT_LIST_DIR}/portmap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pdqcomm.h
    ${CMAKE_CURRENT_LIST_DIR}/pdqcomm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reconnect.h
    ${CMAKE_CURRENT_LIST_DIR}/reconnect.cpp)
