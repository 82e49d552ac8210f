# The print-job byte stream at the spooler hooks, with the dispatcher answered in the target.
orv_fuzz_target(NAME job_stream_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/driver/spoolhooks/fuzz/FuzzJobStream.cpp
                        ${PROJECT_SOURCE_DIR}/driver/spoolhooks/UserModeJob.cpp
                LIBS foundation_w SEEDS ${PROJECT_SOURCE_DIR}/driver/spoolhooks/fuzz/stream-seeds)
foreach(t job_stream_fuzz job_stream_fuzz_seeds)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/driver/spoolhooks ${PROJECT_SOURCE_DIR}/driver/graphics)
  endif()
endforeach()
