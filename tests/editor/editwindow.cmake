qmx_add_test(tst_editwindow SOURCES tst_editwindow.cpp LIBS qmx_editwin)
