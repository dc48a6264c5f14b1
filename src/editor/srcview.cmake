target_sources(qmx_srcview PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tokeninfo.h
    ${CMAKE_CURRENT_LIST_DIR}/tokeninfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sourceparams.h
    ${CMAKE_CURRENT_LIST_DIR}/sourceparams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sourcelex.h
    ${CMAKE_CURRENT_LIST_DIR}/sourcelex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sourcelexer.h
    ${CMAKE_CURRENT_LIST_DIR}/sourcelexer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sourceview.h
    ${CMAKE_CURRENT_LIST_DIR}/sourceview.cpp)
