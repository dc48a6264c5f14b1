qmx_add_test(tst_editwindow SOURCES tst_editwindow.cpp LIBS qmx_editwin)
qmx_add_test(tst_findreplace SOURCES tst_findreplace.cpp LIBS qmx_editwin)
