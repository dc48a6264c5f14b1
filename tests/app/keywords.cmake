qmx_add_test(tst_keywords SOURCES tst_keywords.cpp LIBS qmx_core)
