# Read by ctest after the tests found in qen_tests: the tests that run the
# fast evaluation on teams of threads count as that many processors
# (PROCESSORS), so that ctest -j does not start more threads than there
# are cores; their workers wait for work spinning.
foreach(test IN LISTS qen_tests_TESTS)
  if(test MATCHES "^Shards/EngineWaysTest\\.|^Kernels/[A-Za-z]*WaysTest\\.|^EngineTest\\.(Parallel|RepeatedNames)|^SplitLearningTest\\.")
    set_tests_properties("${test}" PROPERTIES PROCESSORS 3)
  endif()
endforeach()
