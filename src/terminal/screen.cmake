target_sources(qmx_comm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/termscreen.h
    ${CMAKE_CURRENT_LIST_DIR}/termscreen.cpp)
