# Colouring of each family's programs with the shipped keyword files, found
# where the build tree puts them beside the program.
qmx_add_test(tst_highlight SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_highlight.cpp LIBS qmx_core)
target_compile_definitions(tst_highlight PRIVATE QMX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
