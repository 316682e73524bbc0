# melvane_add_realtime_probe(<target>)
# Links the real-time probe (tools/melvane-host/RealtimeProbe.cpp) into a
# program. The probe replaces the C library's allocation and lock functions;
# they are exported so that the modules the program loads at run time call
# them too. The lock functions with a time limit come under one name per
# width of time_t: where time_t is 32 bits wide by default (32-bit x86), also
# as the __...64 forms that code built with 64-bit times calls.
function(melvane_add_realtime_probe target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/melvane-host/RealtimeProbe.cpp)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  set(timed pthread_mutex_timedlock pthread_mutex_clocklock
            pthread_rwlock_timedrdlock pthread_rwlock_timedwrlock pthread_rwlock_clockrdlock pthread_rwlock_clockwrlock
            pthread_cond_timedwait pthread_cond_clockwait sem_timedwait sem_clockwait)
  set(symbols malloc calloc realloc memalign aligned_alloc posix_memalign valloc pvalloc free
              pthread_mutex_lock pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_cond_wait sem_wait ${timed})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    foreach(name ${timed})
      list(APPEND symbols __${name}64)
    endforeach()
  endif()
  foreach(symbol ${symbols})
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=${symbol}")
  endforeach()
endfunction()
