qmx_add_test(tst_sendpath SOURCES tst_sendpath.cpp LIBS qmx_send)
qmx_add_test(tst_funckeyrun SOURCES tst_funckeyrun.cpp LIBS qmx_send)
