qmx_add_test(tst_commdialogs SOURCES tst_commdialogs.cpp LIBS qmx_commdlg)
