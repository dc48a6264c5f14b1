target_sources(qmx_comm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/termcodec.h
    ${CMAKE_CURRENT_LIST_DIR}/termcodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/termpalette.h
    ${CMAKE_CURRENT_LIST_DIR}/termpalette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/termscreen.h
    ${CMAKE_CURRENT_LIST_DIR}/termscreen.cpp)
