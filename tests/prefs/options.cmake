qmx_add_test(tst_optionsmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_optionsmodel.cpp LIBS qmx_options)
qmx_add_test(tst_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_options.cpp LIBS qmx_options qmx_commwin)
