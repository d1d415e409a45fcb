# Statement and CSV readers.
kv_add_fuzzer(fuzz_csv_reader ${CMAKE_CURRENT_LIST_DIR}/FuzzCsvReader.cpp KvCore)
kv_add_fuzzer(fuzz_ofx_reader ${CMAKE_CURRENT_LIST_DIR}/FuzzOfxReader.cpp KvCore)
