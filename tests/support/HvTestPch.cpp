// The unit that builds the test programs' precompiled header (hv_test_pch in tests/CMakeLists.txt).
