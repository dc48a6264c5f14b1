qmx_add_test(tst_receivepath SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receivepath.cpp LIBS qmx_receive)
qmx_add_test(tst_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capture.cpp LIBS qmx_receive)
