# melvane_add_realtime_probe(<target>)
# Links the real-time probe (tools/melvane-host/RealtimeProbe.cpp) into a
# program. The probe replaces the C library's allocation and lock functions;
# they are exported so that the modules the program loads at run time call
# them too.
function(melvane_add_realtime_probe target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/melvane-host/RealtimeProbe.cpp)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  set(symbols malloc calloc realloc memalign aligned_alloc posix_memalign valloc pvalloc free
              pthread_mutex_lock pthread_mutex_timedlock pthread_rwlock_rdlock pthread_rwlock_wrlock
              pthread_cond_wait pthread_cond_timedwait sem_wait sem_timedwait)
  foreach(symbol ${symbols})
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=${symbol}")
  endforeach()
endfunction()
