# About box and tutorials browser; the browser runs on Qt WebEngine.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
add_library(qmx_browser STATIC
    ${CMAKE_CURRENT_LIST_DIR}/about.h ${CMAKE_CURRENT_LIST_DIR}/about.cpp
    ${CMAKE_CURRENT_LIST_DIR}/browser.h ${CMAKE_CURRENT_LIST_DIR}/browser.cpp)
target_include_directories(qmx_browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmx_browser PUBLIC qmx_core Qt6::WebEngineWidgets)
qmx_target_defaults(qmx_browser)
