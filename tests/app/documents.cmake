qmx_add_test(tst_documents SOURCES tst_documents.cpp LIBS qmx_core)
