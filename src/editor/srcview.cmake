target_sources(qmx_srcview PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sourceview.h
    ${CMAKE_CURRENT_LIST_DIR}/sourceview.cpp)
